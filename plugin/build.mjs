// Bundles the Obsidian plugin into the two files Obsidian loads beside its manifest:
//   node build.mjs <out-dir> <node_modules-dir> <service base address>
// main.js is one CommonJS module with `obsidian` left to Obsidian; styles.css is the style sheet.
import {writeFileSync, mkdirSync} from 'node:fs';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {createRequire} from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
if (process.argv.slice(2).some((a) => a.startsWith('-'))) {
  // Never take an option for a folder name and write the bundle into a folder called "--help".
  console.error(`usage: node ${process.argv[1]} <out-dir> [node_modules-dir]`);
  process.exit(2);
}
const out = resolve(process.argv[2] || join(here, 'dist'));
const modules = resolve(process.argv[3] || join(here, '..', 'node_modules'));
const apiBase = process.argv[4] || 'https://api.lumenfold.app';
const require = createRequire(join(modules, 'noop.js'));
const esbuild = require('esbuild');

const js = await esbuild.build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'cjs',
  platform: 'browser',
  target: ['es2020'],
  external: ['obsidian'],
  define: { __LUMENFOLD_API_BASE__: JSON.stringify(apiBase) },
  minify: false,
  write: false,
  legalComments: 'none',
  charset: 'utf8',
  logLevel: 'warning',
});
const code = js.outputFiles[0].text;
// Obsidian runs the plugin with the vault's access: it must never build code from text.
if (/\beval\s*\(|\bnew\s+Function\s*\(/.test(code)) throw new Error('the plugin bundle must not evaluate text as code');

const css = await esbuild.build({
  entryPoints: [join(here, 'src', 'styles.css')],
  bundle: true,
  write: false,
  loader: { '.css': 'css' },
  logLevel: 'warning',
});

mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'main.js'), code);
writeFileSync(join(out, 'styles.css'), css.outputFiles[0].text);
// Node reads the bundle as Obsidian does (CommonJS) even inside this module-type repository.
writeFileSync(join(out, 'package.json'), '{ "type": "commonjs" }\n');
