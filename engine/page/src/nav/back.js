// Back and forward through the notes the student selected, like a browser's history: a new
// selection after going back drops the notes ahead of it. DOM-free.

export const HISTORY_MAX = 100;

export class SelectionHistory {
  constructor(max = HISTORY_MAX) {
    this.max = max;
    this.items = [];
    this.at = -1;
  }

  // A note was selected. Selecting the note already current adds nothing (going back selects
  // it, and that selection must not cut off the way forward).
  push(i) {
    if (!Number.isInteger(i) || i < 0) return;
    if (this.at >= 0 && this.items[this.at] === i) return;
    this.items.splice(this.at + 1);
    this.items.push(i);
    if (this.items.length > this.max) this.items.splice(0, this.items.length - this.max);
    this.at = this.items.length - 1;
  }

  // The note one step back (dir −1) or forward (+1) that `ok` accepts (deleted notes are
  // stepped over), or −1 when there is none. `current`: the selected note now; when the
  // selection was cleared, back first returns to the note it left.
  step(dir, ok = () => true, current = -1) {
    if (dir < 0 && this.at >= 0 && current !== this.items[this.at] && ok(this.items[this.at]))
      return this.items[this.at];
    for (let k = this.at + dir; k >= 0 && k < this.items.length; k += dir) {
      if (!ok(this.items[k])) continue;
      this.at = k;
      return this.items[k];
    }
    return -1;
  }
}
