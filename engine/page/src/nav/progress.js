// The progress window's figures from the study core's activity log: day scores and the
// heatmap, the level ring, tiles, this week's bars, per-class scores, focus by class and the
// weekly report. Day records are the log's: f focus sessions, m focus minutes, fc minutes by
// class, c cards, ok cards right, q quizzes, qp their percentages summed, qd questions of the
// day, r reminders done, x points.
import {keyOfDay, levelOf, levelName, levelPoints, streak, bestStreak, totals, mastery, isActive} from '../study/log.js';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const own = (o, k) => (o && Object.prototype.hasOwnProperty.call(o, k) ? o[k] : null);

export function dayScore(rec) {
  if (!rec || typeof rec !== 'object') return 0;
  return 3 * num(rec.f) + num(rec.c) / 8 + 3 * num(rec.q) + num(rec.qd) + 0.5 * num(rec.r);
}

// -1 a day still to come, 0 nothing, then 1 to 4.
export function dayLevel(score, future = false) {
  if (future) return -1;
  if (!(score > 0)) return 0;
  return score < 3 ? 1 : score < 7 ? 2 : score < 14 ? 3 : 4;
}

export function dayTip(label, rec) {
  const parts = [];
  const f = num(rec?.f), c = num(rec?.c), q = num(rec?.q), r = num(rec?.r);
  if (f) parts.push(`${f} focus`);
  if (c) parts.push(`${c} cards`);
  if (q) parts.push(`${q} ${q === 1 ? 'quiz' : 'quizzes'}`);
  if (r) parts.push(`${r} reminders done`);
  return `${label}: ${parts.length ? parts.join(', ') : 'nothing'}`;
}

// Weekday of a day number, 0 Sunday (day 0 was a Thursday).
export const weekday = (day) => (((day + 4) % 7) + 7) % 7;
const monthOf = (day) => new Date(day * 86400000).getUTCMonth();
const dateOf = (day) => new Date(day * 86400000).getUTCDate();
export function shortDay(day) {
  return `${MONTHS[monthOf(day)]} ${dateOf(day)}`;
}

// `weeks` columns of Sunday-to-Saturday weeks ending with today's. Each column: {month (name
// over the week holding a month's first day, else ''), days: [{day, key, score, level, tip,
// today}]}; also the number of days studied (active) in the span.
export function heatmap(log, today, weeks = 20) {
  const start = today - weekday(today) - 7 * (weeks - 1);
  const cols = [];
  let studied = 0;
  for (let c = 0; c < weeks; c++) {
    const days = [];
    let month = '';
    for (let r = 0; r < 7; r++) {
      const day = start + 7 * c + r;
      const key = keyOfDay(day);
      const rec = own(log, key);
      const future = day > today;
      const score = future ? 0 : dayScore(rec);
      if (!future && isActive(rec)) studied++;
      if (dateOf(day) === 1) month = MONTHS[monthOf(day)];
      days.push({
        day,
        key,
        score,
        level: dayLevel(score, future),
        tip: future ? '' : dayTip(shortDay(day), rec),
        today: day === today
      });
    }
    cols.push({ month, days });
  }
  return { cols, studied };
}

export function ringFigures(xp) {
  const points = Math.max(0, num(xp));
  const level = levelOf(points);
  const from = levelPoints(level), to = levelPoints(level + 1);
  return {
    level,
    name: levelName(level),
    points: Math.round(points),
    share: Math.max(0, Math.min(1, (points - from) / (to - from))),
    need: Math.ceil(to - points),
    next: level + 1,
  };
}

export function focusTime(mins) {
  const m = Math.round(Math.max(0, num(mins)));
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60), rest = m % 60;
  return rest ? `${h} h ${rest} min` : `${h} h`;
}

// Totals of the whole log for the tiles.
export function tiles(log, today) {
  const t = totals(log);
  return {
    streak: streak(log, today),
    best: bestStreak(log),
    focus: focusTime(t.m),
    sessions: num(t.f),
    cards: num(t.c),
    right: t.c ? Math.round((100 * num(t.ok)) / t.c) : 0,
    quizzes: num(t.q),
    games: num(t.g),
    questions: num(t.qd),
    reminders: num(t.r),
  };
}

// The last 7 days' bars: focus minutes against max(25, the week's most), cards against
// max(20, the week's most).
export function weekBars(log, today) {
  const days = [];
  for (let d = today - 6; d <= today; d++) {
    const rec = own(log, keyOfDay(d));
    days.push({ day: d, label: shortDay(d), focus: num(rec?.m), cards: num(rec?.c) });
  }
  const fTop = Math.max(25, ...days.map((d) => d.focus));
  const cTop = Math.max(20, ...days.map((d) => d.cards));
  return days.map((d) => ({...d, focusShare: d.focus / fTop, cardShare: d.cards / cTop }));
}

// Per class with unit notes: unit notes tested of all, and the average of all its notes' last
// Test me points. `notes`: [{p, name, group, units}] of live notes; `quiz`: path -> {r, t}.
// Sorted by average, untested last; `mastery` colours it as a note's would be.
export function classScores(notes, quiz, groupName = (g) => String(g)) {
  const by = new Map();
  for (const n of notes) {
    if (!n.units) continue;
    if (!by.has(n.group))
      by.set(n.group, { group: n.group, name: groupName(n.group), units: 0, tested: 0, sum: 0, scored: 0 });
  }
  for (const n of notes) {
    const c = by.get(n.group);
    if (!c) continue;
    const e = own(quiz, n.p);
    const ok = e && num(e.t) > 0;
    if (n.units) {
      c.units++;
      if (ok) c.tested++;
    }
    if (ok) {
      c.sum += Math.max(0, Math.min(1, num(e.r) / e.t));
      c.scored++;
    }
  }
  const out = [...by.values()].map((c) => {
    const avg = c.scored ? c.sum / c.scored : null;
    return {
      group: c.group,
      name: c.name,
      units: c.units,
      tested: c.tested,
      avg,
      mastery: avg === null ? 4 : mastery({ r: avg, t: 1 })
    };
  });
  out.sort(
      (a, b) => (a.avg === null) - (b.avg === null) || (b.avg ?? 0) - (a.avg ?? 0) || a.name.localeCompare(b.name));
  return out;
}

// Focus minutes by class over the last `days` days, largest first.
export function focusByClass(log, today, days = 30) {
  const sum = new Map();
  for (let d = today - days + 1; d <= today; d++) {
    const fc = own(own(log, keyOfDay(d)), 'fc');
    if (!fc || typeof fc !== 'object') continue;
    for (const [g, m] of Object.entries(fc))
      if (num(m) > 0) sum.set(g, (sum.get(g) || 0) + num(m));
  }
  return [...sum.entries()]
      .map(([name, mins]) => ({ name, mins }))
      .sort((a, b) => b.mins - a.mins || (a.name < b.name ? -1 : 1));
}

function span(log, from, to) {
  const s = { f: 0, m: 0, c: 0, ok: 0, q: 0, qp: 0, r: 0, x: 0, days: 0 };
  for (let d = from; d <= to; d++) {
    const rec = own(log, keyOfDay(d));
    if (!rec) continue;
    for (const k of ['f', 'm', 'c', 'ok', 'q', 'qp', 'r', 'x']) s[k] += num(rec[k]);
    if (isActive(rec)) s.days++;
  }
  return s;
}

function versus(now, before) {
  if (!before) return '';
  if (now > before) return ` (up from ${before} last week)`;
  if (now < before) return ` (down from ${before} last week)`;
  return ` (same as last week)`;
}

// The weekly report as Markdown. `st`: {log, xp, quiz}; `classes`: classScores(); `review`:
// [{name, pct}] of notes at mastery 3.
export function weeklyReport(st, today, classes = [], review = []) {
  const log = st.log || {};
  const w = span(log, today - 6, today);
  const last = span(log, today - 13, today - 7);
  const ring = ringFigures(st.xp);
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const lines = [
    `# Weekly report: ${shortDay(today - 6)} – ${shortDay(today)}`,
    '',
    '_Made by Mind Atlas._',
    '',
    `- **Focus:** ${plural(w.f, 'session', 'sessions')}, ${focusTime(w.m)}${versus(w.f, last.f)}`,
    `- **Flashcards:** ${w.c} reviewed, ${w.c ? Math.round((100 * w.ok) / w.c) : 0}% right${versus(w.c, last.c)}`,
    `- **Test me:** ${plural(w.q, 'quiz', 'quizzes')}${w.q ? `, average ${Math.round(w.qp / w.q)}%` : ''}`,
    `- **Reminders done:** ${w.r}`,
    `- **Days studied:** ${w.days} of 7 · streak ${streak(log, today)} (best ${bestStreak(log)})`,
    `- **Level:** ${ring.level} ${ring.name} · ${ring.points} XP (${Math.round(w.x)} this week)`,
  ];
  if (classes.length) {
    lines.push('', '## Classes', '');
    for (const c of classes)
      lines.push(`- ${c.name}: ${c.tested} of ${c.units} unit notes tested${
          c.avg === null ? '' : ` · average ${Math.round(c.avg * 100)}%`}`);
  }
  if (review.length) {
    lines.push('', '## Review next', '');
    for (const r of review.slice(0, 6)) lines.push(`- [[${r.name}]] ${r.pct}%`);
  }
  return lines.join('\n') + '\n';
}

// The report saved as a note: everything after its first heading.
export function reportNoteText(report) {
  return report.replace(/^# [^\n]*\n+/, '');
}
