// The plugin's page in Obsidian's settings.
import {PluginSettingTab, Setting} from 'obsidian';
import {folderSetting} from './settings.js';

export class LumenfoldSettingTab extends PluginSettingTab {
  constructor(app, plugin) {
    super(app, plugin);
    this.plugin = plugin;
  }
  display() {
    const { containerEl, plugin } = this;
    containerEl.empty();
    new Setting(containerEl)
        .setName('Folder for results')
        .setDesc('Summaries, syntheses and Anki files are saved here. Your own notes are never changed.')
        .addText((t) => t.setValue(plugin.settings.outputFolder).onChange(async (v) => {
          plugin.settings.outputFolder = folderSetting(v);
          await plugin.saveSettings();
        }));
    new Setting(containerEl)
        .setName('Server address')
        .setDesc('Set by the Lumenfold launcher. Change it only if support asks you to.')
        .addText((t) => t.setValue(plugin.settings.apiBase).onChange(async (v) => {
          plugin.settings.apiBase = v.trim();
          await plugin.saveSettings();
        }));
  }
}
