// Bundles the viewer page and the mini timer page into single HTML files:
//   node build.mjs <out-dir> [node_modules-dir]
// Scripts are bundled by esbuild, the style sheets and the three web fonts (WOFF2 as data)
// are inlined, so the pages load nothing from outside.
import {readFileSync, writeFileSync, mkdirSync} from 'node:fs';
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
const modules = resolve(process.argv[3] || join(here, '..', '..', 'node_modules'));
const require = createRequire(join(modules, 'noop.js'));
const esbuild = require('esbuild');

const FONTS = [
  ['Lumen Display', '@fontsource-variable/space-grotesk/files/space-grotesk-latin-wght-normal.woff2', '300 700'],
  ['Lumen Text', '@fontsource-variable/inter/files/inter-latin-wght-normal.woff2', '100 900'],
  ['Lumen Mono', '@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2', '100 800'],
];
const MARKER = '__BRAIN_DATA__';

function fontFaces() {
  return FONTS
      .map(([family, file, weight]) => {
        const data = readFileSync(join(modules, file)).toString('base64');
        return `@font-face{font-family:"${family}";font-style:normal;font-display:swap;font-weight:${
            weight};src:url(data:font/woff2;base64,${data}) format("woff2")}`;
      })
      .join('\n');
}

// `import source from 'worker-source:./file.js'` gives a worker's own bundle as a string (the
// page starts it from a blob, so it stays one self-contained file). The path is relative to
// the importing file, like any import.
const workerSource = {
  name: 'worker-source',
  setup(build) {
    build.onResolve(
        { filter: /^worker-source:/},
        (a) => ({ path: resolve(a.resolveDir, a.path.slice('worker-source:'.length)), namespace: 'worker-source' }));
    build.onLoad({ filter: /.*/, namespace: 'worker-source' }, async (a) => {
      const r = await esbuild.build({
        entryPoints: [a.path],
        bundle: true,
        format: 'iife',
        minify: true,
        write: false,
        target: ['es2020'],
        legalComments: 'none',
        charset: 'utf8',
      });
      return { contents: `export default ${JSON.stringify(r.outputFiles[0].text)};`, loader: 'js' };
    });
  },
};

// LF_PAGE_NAMES=1 keeps the script's own names, for reading profiles.
const keepNames = process.env.LF_PAGE_NAMES === '1';

async function bundle(entry) {
  const r = await esbuild.build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    minify: true,
    minifyIdentifiers: !keepNames,
    write: false,
    target: ['es2020'],
    legalComments: 'none',
    charset: 'utf8',
    plugins: [workerSource],
  });
  // Never let the script end its own element.
  return r.outputFiles[0].text.replace(/<\/(script)/gi, '<\\/$1');
}

async function css(file, withFonts) {
  const r =
      await esbuild.build({ entryPoints: [file], bundle: true, minify: true, write: false, loader: { '.css': 'css' } });
  return (withFonts ? `${fontFaces()}\n` : '') + r.outputFiles[0].text;
}

function fill(template, parts) {
  let t = template;
  for (const [k, v] of Object.entries(parts)) {
    const at = t.indexOf(k);
    if (at < 0) throw new Error(`template lacks ${k}`);
    t = t.slice(0, at) + v + t.slice(at + k.length);
  }
  return t;
}

const viewerJs = await bundle(join(here, 'src', 'main.js'));
if (viewerJs.includes(MARKER)) throw new Error('the script must not carry the data marker');
const viewer = fill(readFileSync(join(here, 'viewer.html'), 'utf8'), {
  '/*@STYLE@*/': await css(join(here, 'style.css'), true),
  '/*@SCRIPT@*/': viewerJs,
});
const count = viewer.split(MARKER).length - 1;
if (count !== 1) throw new Error(`the viewer template must hold ${MARKER} exactly once, not ${count} times`);

const mini = fill(readFileSync(join(here, 'mini', 'mini.html'), 'utf8'), {
  '/*@STYLE@*/': await css(join(here, 'mini', 'mini.css'), true),
  '/*@SCRIPT@*/': await bundle(join(here, 'mini', 'mini.js')),
});

mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'viewer.html'), viewer);
writeFileSync(join(out, 'mini.html'), mini);
