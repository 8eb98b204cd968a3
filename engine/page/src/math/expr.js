// The page's expression reader: a recursive-descent parser over a lazy scanner that compiles a
// formula into a flat postfix program, run on a small stack. Nothing a student types is ever
// handed to eval or Function. The parser's nesting is capped (brackets, signs, powers), and the
// program is evaluated without recursion, so neither a deep formula nor a long one can overflow
// the script's stack; a bad formula gives one sentence in `MathError.message`.

export class MathError extends Error {
  constructor(message) {
    super(message);
    this.name = 'MathError';
  }
}

export const MSG = Object.freeze({
  check: 'Check the formula.',
  bracket: 'A bracket isn\'t closed.',
  deep: 'The formula has too many brackets or signs inside each other.',
  unknown: (w) => `I don't know “${w}”`,
  big: 'That number is too big to work with.',
  inf: 'The result divides by 0 or is too big to work with.',
  undefined: 'That isn\'t defined for these numbers.',
});

// How deep brackets, signs, powers and function arguments may nest.
export const MAX_DEPTH = 200;

const FUNCS = Object.freeze({
  sin: Math.sin,
  cos: Math.cos,
  tan: Math.tan,
  asin: Math.asin,
  acos: Math.acos,
  atan: Math.atan,
  sqrt: Math.sqrt,
  abs: Math.abs,
  log: Math.log10,
  ln: Math.log,
  exp: Math.exp,
  floor: Math.floor,
  ceil: Math.ceil,
  round: Math.round,
  sec: (v) => 1 / Math.cos(v),
  csc: (v) => 1 / Math.sin(v),
  cot: (v) => 1 / Math.tan(v),
  cbrt: Math.cbrt,
});
const FUNC_NAMES = Object.freeze(Object.keys(FUNCS));
const FUNC_LIST = FUNC_NAMES.map((n) => FUNCS[n]);
const CONSTS = Object.freeze({ pi: Math.PI, e: Math.E });
// Longest names first, so "asin" wins over "a" and "exp" over "e" when a run of letters is split.
const NAMES = [...FUNC_NAMES, ...Object.keys(CONSTS)].sort((a, b) => b.length - a.length);

// Opcodes of the postfix program.
const NUM = 0, VAR = 1, NEG = 2, ADD = 3, SUB = 4, MUL = 5, DIV = 6, POW = 7, FN = 8;

// Characters written for the same thing.
const SAME = new Map([
  ['−', '-'],
  ['–', '-'],
  ['×', '*'],
  ['·', '*'],
  ['⋅', '*'],
  ['∙', '*'],
  ['÷', '/'],
  ['∕', '/'],
  ['（', '('],
  ['）', ')'],
  ['［', '('],
  ['］', ')'],
  ['[', '('],
  [']', ')'],
  ['{', '('],
  ['}', ')'],
]);

const isDigit = (c) => c >= '0' && c <= '9';
const isLetter = (c) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
const isSpace = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\u00a0' || c === '\u2009' ||
    c === '\u202f' || c === '\f' || c === '\v';

// A word or character for a message: short, whole characters.
function shown(s) {
  const chars = Array.from(s);
  return chars.length > 24 ? `${chars.slice(0, 23).join('')}…` : s;
}

// The scanner: one token at a time, so a huge input costs nothing past its first error.
class Scanner {
  constructor(src, vars) {
    this.s = src;
    this.i = 0;
    this.vars = vars; // Set of allowed variable names, or null for any single letter
    this.queue = []; // tokens split from one run of letters
    this.tok = null;
    this.next();
  }

  next() {
    this.tok = this.queue.length ? this.queue.shift() : this.scan();
    return this.tok;
  }

  scan() {
    const s = this.s;
    while (this.i < s.length && isSpace(s[this.i])) this.i++;
    if (this.i >= s.length) return { t: 'end' };
    let c = s[this.i];
    c = SAME.get(c) || c;
    if (isDigit(c) || (c === '.' && isDigit(s[this.i + 1] || ''))) return this.number();
    if (isLetter(c)) return this.word();
    this.i++;
    switch (c) {
      case '+':
      case '-':
      case '/':
      case '^':
      case '(':
      case ')':
      case '|':
      case '%': return { t: c };
      case '*':
        if (s[this.i] === '*') {
          this.i++;
          return { t: '^' };
        }
        return { t: '*' };
      case '²': return { t: 'sup', v: 2 };
      case '³': return { t: 'sup', v: 3 };
      case '√': return { t: 'fn', f: FUNC_NAMES.indexOf('sqrt') };
      case '∛': return { t: 'fn', f: FUNC_NAMES.indexOf('cbrt') };
      case 'π': return { t: 'num', v: Math.PI, c: true };
      default: {
        const cp = s.codePointAt(this.i - 1);
        throw new MathError(MSG.unknown(String.fromCodePoint(cp)));
      }
    }
  }

  number() {
    const s = this.s;
    const start = this.i;
    while (isDigit(s[this.i] || '')) this.i++;
    if (s[this.i] === '.') {
      this.i++;
      while (isDigit(s[this.i] || '')) this.i++;
    }
    // An exponent only when digits follow: "2e" is 2·e, "2e3" is 2000, "2e-3" is 0.002.
    if (s[this.i] === 'e' || s[this.i] === 'E') {
      let j = this.i + 1;
      if (s[j] === '+' || s[j] === '-') j++;
      if (isDigit(s[j] || '')) {
        this.i = j;
        while (isDigit(s[this.i] || '')) this.i++;
      }
    }
    const v = Number(s.slice(start, this.i));
    if (!Number.isFinite(v)) throw new MathError(MSG.big);
    return { t: 'num', v };
  }

  word() {
    const s = this.s;
    const start = this.i;
    while (this.i < s.length && isLetter(s[this.i])) this.i++;
    const raw = s.slice(start, this.i);
    const w = raw.toLowerCase();
    const parts = this.split(w, raw);
    if (!parts) throw new MathError(MSG.unknown(shown(raw)));
    this.queue.push(...parts.slice(1));
    return parts[0];
  }

  one(name, raw) {
    if (Object.prototype.hasOwnProperty.call(FUNCS, name)) return { t: 'fn', f: FUNC_NAMES.indexOf(name) };
    if (Object.prototype.hasOwnProperty.call(CONSTS, name)) return { t: 'num', v: CONSTS[name], c: true };
    if (name.length === 1 && (this.vars ? this.vars.has(raw) || this.vars.has(name) : true))
      return { t: 'var', v: this.vars && this.vars.has(raw) ? raw : name };
    return null;
  }

  // A run of letters: one known name, one variable, or (with a list of variables) known names
  // and variables written together ("2pix", "sinx", "xy").
  split(w, raw) {
    const whole = this.one(w, raw);
    if (whole) return [whole];
    if (!this.vars) return null;
    const out = [];
    let k = 0;
    while (k < w.length) {
      const name = NAMES.find((n) => w.startsWith(n, k));
      if (name) {
        out.push(this.one(name, name));
        k += name.length;
      } else if (this.vars.has(raw[k]) || this.vars.has(w[k])) {
        out.push(this.one(w[k], raw[k]));
        k++;
      } else {
        return null;
      }
    }
    return out;
  }
}

class Parser {
  constructor(src, vars) {
    this.sc = new Scanner(src, vars);
    this.code = [];
    this.consts = [];
    this.varNames = [];
    this.depth = 0;
    this.absOpen = 0;
    this.open = 0; // brackets and bars not yet closed
    this.sp = 0;
    this.maxSp = 0;
  }

  get tok() {
    return this.sc.tok;
  }

  push(n) {
    this.sp += n;
    if (this.sp > this.maxSp) this.maxSp = this.sp;
  }

  emitNum(v) {
    this.code.push(NUM, this.consts.length);
    this.consts.push(v);
    this.push(1);
  }

  emitVar(name) {
    let k = this.varNames.indexOf(name);
    if (k < 0) {
      k = this.varNames.length;
      this.varNames.push(name);
    }
    this.code.push(VAR, k);
    this.push(1);
  }

  emitOp(op) {
    this.code.push(op);
    this.push(-1);
  }

  enter() {
    if (++this.depth > MAX_DEPTH) throw new MathError(MSG.deep);
  }

  leave() {
    this.depth--;
  }

  parse() {
    if (this.tok.t === 'end') throw new MathError(MSG.check);
    this.expr();
    if (this.tok.t === ')' || this.tok.t === '|') throw new MathError(MSG.check);
    if (this.tok.t !== 'end') throw new MathError(MSG.check);
  }

  expr() {
    this.term();
    for (;;) {
      const t = this.tok.t;
      if (t !== '+' && t !== '-') return;
      this.sc.next();
      this.term();
      this.emitOp(t === '+' ? ADD : SUB);
    }
  }

  // Whether the current token can begin an operand written right after another one (2x, 3(x+1)).
  startsOperand(prevWasNumber) {
    const t = this.tok.t;
    if (t === 'num') return !prevWasNumber || this.tok.c === true; // "2 3" is a typing slip, not 6
    if (t === 'var' || t === 'fn' || t === '(') return true;
    return t === '|' && this.absOpen === 0;
  }

  term() {
    let wasNumber = this.unary();
    for (;;) {
      const t = this.tok.t;
      if (t === '*' || t === '/') {
        this.sc.next();
        wasNumber = this.unary();
        this.emitOp(t === '*' ? MUL : DIV);
      } else if (this.startsOperand(wasNumber)) {
        wasNumber = this.power();
        this.emitOp(MUL);
      } else {
        return;
      }
    }
  }

  // Returns whether the operand was a bare number (for the "2 3" check).
  unary() {
    const t = this.tok.t;
    if (t === '-' || t === '+') {
      this.enter();
      this.sc.next();
      this.unary();
      if (t === '-') this.code.push(NEG);
      this.leave();
      return false;
    }
    return this.power();
  }

  power() {
    const wasNumber = this.postfix();
    if (this.tok.t === '^') {
      this.enter();
      this.sc.next();
      this.unary();
      this.emitOp(POW);
      this.leave();
      return false;
    }
    return wasNumber;
  }

  postfix() {
    let wasNumber = this.primary();
    for (;;) {
      const t = this.tok;
      if (t.t === 'sup') {
        this.emitNum(t.v);
        this.emitOp(POW);
      } else if (t.t === '%') {
        this.emitNum(100);
        this.emitOp(DIV);
      } else {
        return wasNumber;
      }
      wasNumber = false;
      this.sc.next();
    }
  }

  primary() {
    const t = this.tok;
    switch (t.t) {
      case 'num':
        this.emitNum(t.v);
        this.sc.next();
        return !t.c;
      case 'var':
        this.emitVar(t.v);
        this.sc.next();
        return false;
      case '(':
        this.enter();
        this.sc.next();
        this.group(')');
        this.leave();
        return false;
      case '|':
        this.enter();
        this.sc.next();
        this.absOpen++;
        this.group('|');
        this.absOpen--;
        this.code.push(FN, FUNC_NAMES.indexOf('abs'));
        this.leave();
        return false;
      case 'fn':
        this.enter();
        this.sc.next();
        if (this.tok.t === '(') {
          // f(x)^2 is (f(x))^2: the bracket is the whole argument.
          this.sc.next();
          this.enter();
          this.group(')');
          this.leave();
        } else {
          // sin 2x is sin(2x): the argument runs over the product written after the name.
          this.argument();
        }
        this.code.push(FN, t.f);
        this.leave();
        return false;
      case 'end': throw new MathError(this.open ? MSG.bracket : MSG.check);
      default: throw new MathError(MSG.check);
    }
  }

  argument() {
    // Inside a function's bare argument a "|" may close an outer bar, never open a product.
    let wasNumber = this.unary();
    while (this.startsOperand(wasNumber) && this.tok.t !== '|') {
      wasNumber = this.power();
      this.emitOp(MUL);
    }
  }

  group(close) {
    const saved = this.absOpen;
    if (close === ')') this.absOpen = 0; // a bar inside brackets opens a new |…|
    this.open++;
    this.expr();
    this.open--;
    this.absOpen = saved;
    if (this.tok.t === close) {
      this.sc.next();
      return;
    }
    if (this.tok.t === 'end') throw new MathError(MSG.bracket);
    throw new MathError(MSG.check);
  }
}

// A read formula. `vars` are the variables it uses, in order of first use.
export class Expr {
  constructor(src, code, consts, vars, stackSize) {
    this.src = src;
    this.code = Int32Array.from(code);
    this.consts = Float64Array.from(consts);
    this.vars = Object.freeze(vars.slice());
    this.stack = new Float64Array(Math.max(1, stackSize));
    this.vals = new Float64Array(Math.max(1, vars.length));
  }

  // The value with the variables given as an object; a variable not given is NaN.
  eval(scope = {}) {
    for (let k = 0; k < this.vars.length; k++) {
      const v = Object.prototype.hasOwnProperty.call(scope, this.vars[k]) ? Number(scope[this.vars[k]]) : NaN;
      this.vals[k] = v;
    }
    return this.run();
  }

  // A function of one variable (the formula's only one, or `name`); others are NaN.
  fn(name = this.vars[0] || 'x') {
    const k = this.vars.indexOf(name);
    return (x) => {
      this.vals.fill(NaN);
      if (k >= 0) this.vals[k] = x;
      return this.run();
    };
  }

  run() {
    const code = this.code, c = this.consts, st = this.stack, vals = this.vals;
    let sp = 0;
    for (let pc = 0; pc < code.length;) {
      switch (code[pc++]) {
        case NUM: st[sp++] = c[code[pc++]]; break;
        case VAR: st[sp++] = vals[code[pc++]]; break;
        case NEG: st[sp - 1] = -st[sp - 1]; break;
        case ADD:
          sp--;
          st[sp - 1] += st[sp];
          break;
        case SUB:
          sp--;
          st[sp - 1] -= st[sp];
          break;
        case MUL:
          sp--;
          st[sp - 1] *= st[sp];
          break;
        case DIV:
          sp--;
          st[sp - 1] /= st[sp];
          break;
        case POW:
          sp--;
          st[sp - 1] = pow(st[sp - 1], st[sp]);
          break;
        case FN: st[sp - 1] = FUNC_LIST[code[pc++]](st[sp - 1]); break;
        default: return NaN;
      }
    }
    return st[0];
  }
}

// x^(p/q) for a negative x and an odd q is real: (-8)^(1/3) = -2.
function pow(a, b) {
  const r = Math.pow(a, b);
  if (!Number.isNaN(r) || a >= 0 || !Number.isFinite(b)) return r;
  for (const q of [3, 5, 7, 9]) {
    const p = Math.round(b * q);
    if (Math.abs(p / q - b) < 1e-12) {
      if (p % 2 === 0) return Math.pow(-a, b);
      return -Math.pow(-a, b);
    }
  }
  return r;
}

// Drops a leading "y =" or "f(x) =".
export function stripLead(text) {
  return String(text).replace(/^\s*(?:y|[a-zA-Z]\s*\(\s*x\s*\))\s*=(?!=)/, '');
}

// Reads a formula. opts.vars: the allowed variables (default x only; a list lets names be
// written together, "2xy"); null allows any single letter. Throws MathError.
export function parseExpr(text, {vars = ['x'], lead = true} = {}) {
  if (typeof text !== 'string') throw new MathError(MSG.check);
  const src = lead ? stripLead(text) : text;
  const p = new Parser(src, vars ? new Set(vars) : null);
  p.parse();
  return new Expr(src.trim(), p.code, p.consts, p.varNames, p.maxSp);
}

// {ok, expr} or {ok: false, error}: for places that show the message under a field.
export function tryParse(text, opts) {
  try {
    return { ok: true, expr: parseExpr(text, opts), error: '' };
  } catch (e) {
    if (e instanceof MathError) return { ok: false, expr: null, error: e.message };
    throw e;
  }
}

// The value of a formula (text or Expr) with the given variables. A result that is not a
// finite number is an error with a sentence: too big (or a division by 0), or undefined.
export function evaluate(what, scope = {}, opts = {}) {
  const e = what instanceof Expr ? what : parseExpr(what, { vars: null, ...opts });
  const v = e.eval(scope);
  if (Number.isNaN(v)) throw new MathError(MSG.undefined);
  if (!Number.isFinite(v)) throw new MathError(MSG.inf);
  return v;
}

// An equation: one "=" with a formula on each side. {left, right, vars} (vars sorted).
export function parseEquation(text, {vars = null} = {}) {
  const s = String(text);
  const at = s.indexOf('=');
  if (at < 0 || s.indexOf('=', at + 1) >= 0) throw new MathError(MSG.check);
  const left = parseExpr(s.slice(0, at), { vars, lead: false });
  const right = parseExpr(s.slice(at + 1), { vars, lead: false });
  const all = [...new Set([...left.vars, ...right.vars])].sort();
  return { left, right, vars: all };
}

export const FUNCTIONS = FUNC_NAMES;
