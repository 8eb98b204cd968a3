// The automatic day/night theme (checked every minute) and the seasonal theme.
import {el, clear, toast} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {THEMES} from '../../colors.js';
import {autoOnText, cleanAuto, hourText, seasonalTheme, themeAt, turnOnAuto} from '../../extras/daily.js';
import {onPageReady} from '../../extras/ready.js';

const CHECK_MS = 60000;

// Puts a theme on the page the way the Adjust panel's theme list does.
export function applyTheme(app, name) {
  const t = THEMES[name];
  if (!t || app.cfg.palette === name) return false;
  app.cfg.palette = name;
  if (t.bg) Object.assign(app.cfg, { bg: t.bg, bg2: t.bg2, accent: t.accent });
  else if (app.cfg.bg === THEMES.paper.bg || app.cfg.bg === THEMES.sepia.bg)
    Object.assign(app.cfg, { bg: '#05070e', bg2: '#0b1020', accent: '#7fe7ff' });
  app.changed();
  if (app.applyLook) app.applyLook();
  else app.recolor();
  return true;
}

export function checkAutoTheme(app, now = new Date()) {
  const a = cleanAuto(app.cfg.autoTheme);
  if (a.on) applyTheme(app, themeAt(a, now.getHours()));
}

onPageReady(({ app }) => {
  checkAutoTheme(app);
  setInterval(() => checkAutoTheme(app), CHECK_MS);
});

function openTheme(ctx) {
  const { app, wm } = ctx;
  const win = wm.open('auto-theme', { title: 'Themes', w: 380, h: 300, cls: 'st-win ex-win' });
  const draw = () => {
    const body = clear(win.body);
    const a = cleanAuto(app.cfg.autoTheme);
    const pick = (key) => {
      const s = el('select', { attrs: { 'aria-label': key === 'day' ? 'Day theme' : 'Night theme', name: key } });
      for (const [k, t] of Object.entries(THEMES)) s.append(el('option', { text: t.name, attrs: { value: k } }));
      s.value = a[key];
      s.addEventListener('change', () => {
        app.cfg.autoTheme = {...a, [key]: s.value };
        app.changed();
        checkAutoTheme(app);
      });
      return s;
    };
    body.append(
        el('div', { cls: 'st-row' }, [button(
                                         a.on ? 'Turn auto theme off' : 'Turn auto theme on',
                                         () => {
                                           if (a.on) {
                                             app.cfg.autoTheme = {...a, on: false };
                                             toast('Auto theme off.');
                                           } else {
                                             app.cfg.autoTheme = turnOnAuto(a, app.cfg);
                                             toast(autoOnText(app.cfg.autoTheme));
                                           }
                                           app.changed();
                                           checkAutoTheme(app);
                                           draw();
                                         },
                                         a.on ? 'on' : '')]),
        el('label', { cls: 'st-row' }, [el('span', { text: `Day (from ${hourText(a.from)})` }), pick('day')]),
        el('label', { cls: 'st-row' }, [el('span', { text: `Night (from ${hourText(a.to)})` }), pick('night')]),
        el('div', { cls: 'st-row' }, [button('Seasonal theme', () => {
             const name = seasonalTheme(new Date().getMonth());
             applyTheme(app, name);
             toast(`Theme: ${THEMES[name].name}.`);
             draw();
           })]));
  };
  draw();
}

export default {
  id: 'auto-theme',
  label: 'Themes: auto and seasonal',
  open: openTheme,
};
