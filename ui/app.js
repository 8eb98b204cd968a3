'use strict';
// The launcher page: screens only. Every action is one native command through `bridge`; every
// text from the native side is shown as text, exactly as received.
(() => {
  // The page's only way to native code. The window injects the host object; a test host can
  // stand in for it, so the page also runs in a plain browser.
  const bridge = {
    host() {
      const host = window.__lumenfoldHost;
      if (!host) throw new Error('Lumenfold could not reach its native side. Restart Lumenfold.');
      return host;
    },
    call(command, args) {
      return new Promise((resolve, reject) => {
        this.host().invoke(command, args === undefined ? {} : args).then(resolve, reject);
      });
    },
    listen(event, handler) {
      return this.host().listen(event, handler);
    },
    pickFolder(title) {
      return new Promise((resolve, reject) => {
        this.host().dialog({ type: 'open', directory: true, multiple: false, title }).then(resolve, reject);
      });
    },
  };

  const FALLBACK_ERROR = 'Something went wrong. Try again.';
  const STEP_CAPTIONS = {
    'screen-vault': 'Step 1 of 2',
    'screen-install': 'Step 2 of 2',
  };
  const FOCUS = {
    'screen-vault': 'install',
    'screen-done': 'brain',
    'screen-canvas': 'canvas-url',
  };

  const $ = (id) => document.getElementById(id);

  // Page-local state; nothing survives a restart.
  let state = { vaultPath: null, vaultName: null, pluginVersion: '' };
  let vaults = [];
  let selected = null;

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string' && e.message) return e.message;
    return FALLBACK_ERROR;
  }

  // A message line shows its text, or hides when there is none.
  function setLine(id, text) {
    const el = $(id);
    el.textContent = text || '';
    el.hidden = !text;
  }

  function show(screenId) {
    for (const screen of document.querySelectorAll('.screen')) screen.hidden = screen.id !== screenId;
    $('step').textContent = STEP_CAPTIONS[screenId] || '';
    const focus = FOCUS[screenId];
    if (focus) $(focus).focus();
  }

  // ----- Vault chooser -----

  function vaultLabel(vault) {
    return vault.pluginInstalled ? `${vault.name} (Lumenfold installed)` : String(vault.name);
  }

  function drawVaults() {
    const list = $('vault-list');
    // Redrawing replaces the items; keep the keyboard focus inside the group if it was there.
    const hadFocus = list.contains(document.activeElement);
    list.replaceChildren();
    vaults.forEach((vault, index) => {
      const item = document.createElement('button');
      item.type = 'button';
      item.className = 'vault';
      item.setAttribute('role', 'radio');
      const checked = selected !== null && vault.path === selected.path;
      item.setAttribute('aria-checked', checked ? 'true' : 'false');
      // One tab stop for the group: the chosen vault, or the first when none is chosen.
      item.tabIndex = checked || (selected === null && index === 0) ? 0 : -1;
      const name = document.createElement('span');
      name.className = 'vault-name';
      name.textContent = vaultLabel(vault);
      const path = document.createElement('span');
      path.className = 'vault-path';
      path.textContent = vault.path;
      path.title = vault.path;
      item.append(name, path);
      item.addEventListener('click', () => select(vault));
      item.addEventListener('keydown', (event) => moveSelection(event, index));
      list.append(item);
    });
    const empty = vaults.length === 0;
    list.hidden = empty;
    if (hadFocus && !empty) (list.querySelector('[tabindex="0"]') || list.firstChild).focus();
    setLine('vault-empty', empty
      ? 'No Obsidian vaults were found on this computer. Browse for your vault folder, or make a sample vault to try things out.'
      : '');
    const install = $('install');
    install.disabled = selected === null;
    install.textContent = selected === null ? 'Install' : `Install into ${selected.name}`;
  }

  // Arrow keys move the choice inside the radio group.
  function moveSelection(event, index) {
    const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[event.key];
    if (!step || vaults.length === 0) return;
    event.preventDefault();
    select(vaults[(index + step + vaults.length) % vaults.length]);
  }

  function select(vault) {
    selected = vault;
    if (!vaults.some((v) => v.path === vault.path)) vaults.unshift(vault);
    setLine('vault-error', '');
    drawVaults();
  }

  function preselect() {
    return vaults.find((v) => state.vaultPath != null && v.path === state.vaultPath)
      || vaults.find((v) => v.open === true)
      || (vaults.length === 1 ? vaults[0] : null);
  }

  async function openVaultChooser() {
    setLine('vault-error', '');
    try {
      const answer = await bridge.call('list_vaults');
      vaults = Array.isArray(answer) ? answer : [];
    } catch (e) {
      vaults = [];
      setLine('vault-error', errorText(e));
    }
    selected = preselect();
    drawVaults();
    show('screen-vault');
  }

  async function browse() {
    setLine('vault-error', '');
    try {
      const path = await bridge.pickFolder('Choose your Obsidian vault folder');
      if (typeof path !== 'string' || path === '') return;
      select(await bridge.call('inspect_folder', { path }));
    } catch (e) {
      setLine('vault-error', errorText(e));
    }
  }

  async function makeSample() {
    setLine('vault-error', '');
    try {
      select(await bridge.call('create_sample_vault'));
    } catch (e) {
      setLine('vault-error', errorText(e));
    }
  }

  // ----- Install -----

  function setProgress(percent, label) {
    const value = Math.max(0, Math.min(100, Math.round(Number(percent) || 0)));
    $('bar-fill').style.width = `${value}%`;
    $('bar').setAttribute('aria-valuenow', String(value));
    if (label !== undefined) $('install-label').textContent = String(label);
  }

  function onProgress(payload) {
    if (!payload || typeof payload !== 'object') return;
    setProgress(payload.percent, typeof payload.label === 'string' ? payload.label : undefined);
  }

  async function install() {
    if (selected === null) return;
    const vault = selected;
    setLine('install-error', '');
    $('install-back').hidden = true;
    setProgress(0, 'Getting ready');
    show('screen-install');
    try {
      const answer = await bridge.call('install_plugin', { vaultPath: vault.path });
      state.vaultPath = vault.path;
      state.vaultName = answer.vaultName;
      state.pluginVersion = answer.version;
      showDone(answer.warning, answer.registered === true);
    } catch (e) {
      setLine('install-error', errorText(e));
      $('install-label').textContent = 'The install stopped. Nothing in your notes was changed.';
      $('install-back').hidden = false;
      $('install-back').focus();
    }
  }

  // ----- Done screen -----

  function showDone(warning, registered) {
    $('done-title').textContent = `Installed in ${state.vaultName}`;
    $('done-detail').textContent = `Lumenfold ${state.pluginVersion}`;
    let note;
    if (typeof warning === 'string' && warning) note = warning;
    else if (registered) note = 'Open Mind Atlas to see your notes as a 3D brain. For the study tools inside Obsidian, turn on community plugins in Obsidian\'s settings once.';
    else note = 'Obsidian hasn\'t opened this folder yet. Launch Obsidian, choose Open folder as vault and pick this folder, then turn on community plugins.';
    $('done-note').textContent = note;
    setLine('done-status', '');
    show('screen-done');
  }

  // Runs one done-screen action, its button disabled while the call is out when asked.
  async function doneAction(button, before, run) {
    if (button) button.disabled = true;
    if (before) setLine('done-status', before);
    try {
      const text = await run();
      if (text !== undefined) setLine('done-status', text);
    } catch (e) {
      setLine('done-status', errorText(e));
    } finally {
      if (button) button.disabled = false;
    }
  }

  function launchObsidian() {
    return doneAction(null, null, async () => {
      const answer = await bridge.call('launch_obsidian');
      return answer && answer.registered === true
        ? 'Opening Obsidian.'
        : 'Opening Obsidian\'s vault list. Choose Open folder as vault.';
    });
  }

  function openBrain() {
    return doneAction($('brain'), 'Opening Mind Atlas. The first time takes a few seconds.', async () => {
      await bridge.call('open_brain');
      return undefined;  // the opening text stays
    });
  }

  function checkUpdates() {
    return doneAction($('update'), 'Checking for updates', async () => {
      const answer = await bridge.call('check_updates');
      if (!answer.updated) return `You're up to date (${answer.currentVersion}).`;
      state.pluginVersion = answer.latestVersion;
      $('done-detail').textContent = `Lumenfold ${state.pluginVersion}`;
      return answer.appliedToVault
        ? `Updated to ${answer.latestVersion}. Restart Obsidian to load it.`
        : `Downloaded ${answer.latestVersion}. Install into a vault to use it.`;
    });
  }

  // ----- Canvas -----

  async function openCanvas() {
    setLine('canvas-error', '');
    try {
      const status = await bridge.call('canvas_status');
      $('canvas-url').value = status.canvasUrl;
      $('canvas-folder').value = status.termFolder;
      const token = $('canvas-token');
      token.value = '';
      if (status.hasToken) token.placeholder = 'Saved. Leave empty to keep it.';
      else token.removeAttribute('placeholder');
      setLine('canvas-status', status.configured && status.lastLine ? `Last sync: ${status.lastLine}` : '');
    } catch (e) {
      setLine('canvas-error', errorText(e));
    }
    show('screen-canvas');
  }

  async function submitCanvas(event) {
    event.preventDefault();
    const submit = $('canvas-submit');
    setLine('canvas-error', '');
    submit.disabled = true;
    try {
      await bridge.call('save_canvas', {
        canvasUrl: $('canvas-url').value,
        token: $('canvas-token').value,
        termFolder: $('canvas-folder').value,
      });
      setLine('canvas-status', 'Syncing with Canvas. The first sync can take a few minutes.');
      const summary = await bridge.call('sync_canvas');
      const synced = typeof summary === 'string' && summary !== '' ? summary : 'Synced.';
      setLine('canvas-status', synced);
      if ($('canvas-hourly').checked) {
        await bridge.call('schedule_canvas', { on: true });
        setLine('canvas-status', `${synced} Hourly sync is on.`);
      }
    } catch (e) {
      setLine('canvas-status', '');
      setLine('canvas-error', errorText(e));
    } finally {
      submit.disabled = false;
    }
  }

  // ----- Start-up -----

  function link(id, action) {
    $(id).addEventListener('click', (event) => {
      event.preventDefault();
      action();
    });
  }

  async function start() {
    try {
      const answer = await bridge.call('get_state');
      state = Object.assign({}, answer);
    } catch (e) {
      $('loading-text').textContent = errorText(e);
      return;
    }
    if (state.vaultPath && state.vaultName) {
      try {
        const info = await bridge.call('inspect_folder', { path: state.vaultPath });
        if (info && info.pluginInstalled === true) {
          showDone(null, info.registered === true);
          return;
        }
      } catch (e) {
        // The remembered vault may be gone; choosing again is the way on.
      }
    }
    await openVaultChooser();
  }

  function init() {
    try {
      bridge.listen('install-progress', onProgress);
    } catch (e) {
      // Without a host the start-up call below reports the problem on the loading screen.
    }
    $('browse').addEventListener('click', browse);
    $('sample').addEventListener('click', makeSample);
    $('install').addEventListener('click', install);
    $('install-back').addEventListener('click', openVaultChooser);
    $('launch').addEventListener('click', launchObsidian);
    $('brain').addEventListener('click', openBrain);
    $('update').addEventListener('click', checkUpdates);
    $('canvas-open').addEventListener('click', openCanvas);
    $('canvas-form').addEventListener('submit', submitCanvas);
    link('canvas-back', () => show('screen-done'));
    link('another', openVaultChooser);
    start();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
