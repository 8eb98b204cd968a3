// The brain pet: a small neuron in a corner that grows with the student's level, and is
// happy, waiting or asleep by the activity log. Click it for its line and a tip.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {levelOf} from '../../study/log.js';
import {GROWS, STAGES, TIPS, dueCards, petLine, petMood, petName, petShape, petStage} from '../../extras/pet.js';
import {onPageReady} from '../../extras/ready.js';

const SIZE = 96;

function petState(ctx) {
  const hub = hubFor(ctx);
  const today = hub.today();
  const cfg = ctx.app.cfg.pet && typeof ctx.app.cfg.pet === 'object' ? ctx.app.cfg.pet : {};
  const stage = petStage(levelOf(hub.st.xp));
  const mood = petMood(hub.st.log, today);
  const name = petName(cfg.name);
  return {
    stage,
    mood,
    name,
    show: cfg.show !== false,
    line: petLine(name, mood, { streak: hub.streak(), due: dueCards(hub.st.srs, today) })
  };
}

export function drawPet(c2, stage, mood, accent) {
  const sh = petShape(stage, mood);
  c2.clearRect(0, 0, SIZE, SIZE);
  c2.save();
  c2.translate(SIZE / 2, SIZE / 2 + 4);
  const scale = 40 / (sh.body + 14 + 3 * sh.stage + 4);
  c2.scale(scale, scale);
  c2.strokeStyle = accent;
  c2.lineCap = 'round';
  c2.lineWidth = 4;
  for (const d of sh.dendrites) {
    const r0 = sh.body - 2, r1 = sh.body + d.length;
    const bend = d.angle + 0.35;
    c2.beginPath();
    c2.moveTo(Math.cos(d.angle) * r0, Math.sin(d.angle) * r0);
    c2.quadraticCurveTo(
        Math.cos(bend) * (r0 + r1) / 2, Math.sin(bend) * (r0 + r1) / 2, Math.cos(d.angle) * r1, Math.sin(d.angle) * r1);
    c2.stroke();
  }
  c2.fillStyle = accent;
  c2.beginPath();
  c2.arc(0, 0, sh.body, 0, Math.PI * 2);
  c2.fill();
  c2.fillStyle = '#10131c';
  c2.strokeStyle = '#10131c';
  c2.lineWidth = 2.5;
  const eye = sh.body * 0.35;
  if (mood === 'sleepy') {
    for (const x of [-eye, eye]) {
      c2.beginPath();
      c2.moveTo(x - 4, -3);
      c2.lineTo(x + 4, -3);
      c2.stroke();
    }
  } else {
    for (const x of [-eye, eye]) {
      c2.beginPath();
      c2.arc(x, -4, 3.2, 0, Math.PI * 2);
      c2.fill();
    }
  }
  c2.beginPath();
  if (mood === 'happy') c2.arc(0, 4, 6, 0.15 * Math.PI, 0.85 * Math.PI);
  else if (mood === 'waiting') {
    c2.moveTo(-5, 8);
    c2.lineTo(5, 8);
  } else c2.arc(0, 9, 3, 0, Math.PI * 2);
  c2.stroke();
  if (sh.zs) {
    c2.fillStyle = accent;
    c2.font = 'bold 12px sans-serif';
    c2.fillText('z', sh.body * 0.8, -sh.body * 0.8);
    c2.font = 'bold 9px sans-serif';
    c2.fillText('z', sh.body * 1.1, -sh.body * 1.15);
  }
  if (sh.crown) {
    c2.fillStyle = '#ffd166';
    const y = -sh.body - 2;
    c2.beginPath();
    c2.moveTo(-10, y);
    c2.lineTo(-10, y - 10);
    c2.lineTo(-5, y - 5);
    c2.lineTo(0, y - 12);
    c2.lineTo(5, y - 5);
    c2.lineTo(10, y - 10);
    c2.lineTo(10, y);
    c2.closePath();
    c2.fill();
  }
  c2.restore();
}

let floating = null;

function refresh(ctx) {
  if (!floating) return;
  const s = petState(ctx);
  floating.root.hidden = !s.show;
  floating.root.dataset.stage = String(s.stage);
  floating.root.dataset.mood = s.mood;
  const accent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() || '#7fe7ff';
  drawPet(floating.canvas.getContext('2d'), s.stage, s.mood, accent);
}

function bubble(ctx) {
  const { app } = ctx;
  const s = petState(ctx);
  const box = clear(floating.bubble);
  floating.bubble.hidden = !floating.bubble.hidden;
  if (floating.bubble.hidden) return;
  box.append(
      el('div', { cls: 'ex-pet-line', text: s.line }),
      el('div', { cls: 'st-muted', text: `${STAGES[s.stage]} · ${GROWS}` }),
      el('div', { cls: 'ex-pet-tip', text: TIPS[Math.floor(Math.random() * TIPS.length)] }),
      el('div', { cls: 'st-row' }, [
        button(
            'Review cards',
            () => {
              floating.bubble.hidden = true;
              window.MindAtlas?.tools?.open('cards');
            }),
        button(
            'Rename',
            () => {
              const input = el('input', {
                attrs: { type: 'text', maxlength: 20, value: s.name, 'aria-label': 'Pet name', name: 'pet-name' }
              });
              const save = () => {
                app.cfg.pet = {...(app.cfg.pet || {}), name: petName(input.value) };
                app.changed();
                floating.bubble.hidden = true;
                bubble(ctx);
              };
              input.addEventListener('keydown', (e) => e.key === 'Enter' && save());
              clear(box).append(el('div', { cls: 'st-row' }, [input, button('Save', save)]));
              input.focus();
            }),
        button(
            'Hide',
            () => {
              app.cfg.pet = {...(app.cfg.pet || {}), show: false };
              app.changed();
              floating.bubble.hidden = true;
              refresh(ctx);
              toast('The pet is hidden. Bring it back from the More menu.');
            }),
      ]));
}

onPageReady((ctx) => {
  const canvas = el('canvas', { attrs: { width: SIZE, height: SIZE, 'aria-hidden': 'true' } });
  const bub = el('div', { cls: 'ex-pet-bubble', attrs: { hidden: true, role: 'status' } });
  const root = el('div', { cls: 'ex-pet', attrs: { 'data-part': 'pet' } }, [
    bub,
    el('button', {
      cls: 'ex-pet-btn',
      attrs: { type: 'button', 'aria-label': 'Brain pet' },
      on: { click: () => bubble(ctx) },
    },
       [canvas])
  ]);
  document.body.append(root);
  floating = { root, canvas, bubble: bub };
  refresh(ctx);
  hubFor(ctx).on(() => refresh(ctx));
  ctx.app.on((what) => (what === 'settings' || what === 'colors') && refresh(ctx));
  setInterval(() => refresh(ctx), 60000);
});

export default {
  id: 'brain-pet',
  label: 'Brain pet',
  open(ctx) {
    ctx.app.cfg.pet = {...(ctx.app.cfg.pet || {}), show: true };
    ctx.app.changed();
    refresh(ctx);
    if (floating && floating.bubble.hidden) bubble(ctx);
  },
};
