// Each note's last Test me score (points ÷ possible) by note index: what the network's mastery
// colouring reads. Stored results come from settings, so anything odd is skipped.
export function quizScores(graph, quiz) {
  const out = new Map();
  if (!quiz || typeof quiz !== 'object' || Array.isArray(quiz)) return out;
  for (let i = 0; i < graph.n; i++) {
    if (graph.dead[i]) continue;
    const p = graph.nodes[i].p;
    if (!Object.prototype.hasOwnProperty.call(quiz, p)) continue;
    const e = quiz[p];
    if (e && Number.isFinite(e.r) && Number.isFinite(e.t) && e.t > 0) out.set(i, Math.max(0, Math.min(1, e.r / e.t)));
  }
  return out;
}
