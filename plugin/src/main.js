// The Lumenfold plugin: study tools made from the student's own notes by the Lumenfold service,
// and a 3D graph of the vault drawn here.
import {Plugin, Notice, requestUrl, normalizePath} from 'obsidian';
import {mergeSettings, outputFolder, newInstallId} from './settings.js';
import {ServiceClient} from './service.js';
import {COMMANDS} from './tools.js';
import {LumenfoldSettingTab} from './settings_tab.js';
import {FlashcardsModal, QuizModal, MatchModal} from './dialogs/dialogs.js';
import {GraphView, GRAPH_VIEW} from './graph/view.js';

// The service's address when the launcher has not written one (set at build time).
const DEFAULT_API_BASE = __LUMENFOLD_API_BASE__;

const DIALOGS = {
  flashcards: FlashcardsModal,
  quiz: QuizModal,
  match: MatchModal
};

export default class LumenfoldPlugin extends Plugin {
  async onload() {
    this.settings = mergeSettings(await this.loadData(), DEFAULT_API_BASE);
    this.client = new ServiceClient({
      request: requestUrl,
      Notice,
      settings: () => this.settings,
      installId: () => this.installId(),
    });
    this.notify = (text, ms) => new Notice(text, ms);
    this.registerView(GRAPH_VIEW, (leaf) => new GraphView(leaf, (file) => this.openFile(file)));
    this.addRibbonIcon('brain-circuit', 'Open the Lumenfold 3D graph', () => this.openGraph());
    for (const c of COMMANDS) this.addCommand({ id: c.id, name: c.name, callback: () => c.run(this) });
    this.addSettingTab(new LumenfoldSettingTab(this.app, this));
  }

  onunload() {
    this.client = null;
  }

  async saveSettings() {
    await this.saveData(this.settings);
  }

  async installId() {
    if (typeof this.settings.installId === 'string' && /^[0-9a-f]{32}$/.test(this.settings.installId)) {
      return this.settings.installId;
    }
    this.settings.installId = newInstallId();
    await this.saveSettings();
    return this.settings.installId;
  }

  folder() {
    return outputFolder(this.settings, normalizePath);
  }

  async openFile(file) {
    await this.app.workspace.getLeaf('tab').openFile(file);
  }

  openDialog(kind, note, items) {
    new DIALOGS[kind](this.app, note, items).open();
  }

  async openGraph() {
    const { workspace } = this.app;
    let leaf = workspace.getLeavesOfType(GRAPH_VIEW)[0];
    if (!leaf) {
      leaf = workspace.getLeaf('tab');
      await leaf.setViewState({ type: GRAPH_VIEW, active: true });
    }
    await workspace.revealLeaf(leaf);
  }
}
