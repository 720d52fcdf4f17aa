// Draws the pages' own artwork: the wordmark, the checkbox boxes, the four welcome slides and
// the four screen-capture permission pictures. The results are committed; run this again only
// to change them:  node tools/make-images.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const kitImages = join(root, 'src/kit/images');
const assets = join(root, 'src/assets');

const ACCENT = '#118dff';
const DEEP = '#132abf';

// --------------------------------------------------------------------------------------------
// Wordmark: a mark and the lower-case name drawn as strokes, 152 x 28.

function wordmark(ink) {
  const stroke = `stroke="${ink}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" fill="none"`;
  const bowl = (cx) => `<circle cx="${cx}" cy="16.75" r="4.25" ${stroke}/>`;
  const glyphs = {
    t: (x) => [`<path d="M${x + 1.5} 6.5V19q0 3 3 3M${x - 0.5} 12.5h6" ${stroke}/>`, 6.5],
    a: (x) => [bowl(x + 5) + `<path d="M${x + 9.25} 12.5V22" ${stroke}/>`, 11],
    r: (x) => [`<path d="M${x + 1.5} 22V12.5M${x + 1.5} 16.5q0-4 5-4" ${stroke}/>`, 7.5],
    o: (x) => [`<circle cx="${x + 5.25}" cy="16.75" r="4.25" ${stroke}/>`, 10.5],
    v: (x) => [`<path d="M${x + 0.5} 12.5l4.5 9.5 4.5-9.5" ${stroke}/>`, 10],
    d: (x) => [bowl(x + 5) + `<path d="M${x + 9.25} 5V22" ${stroke}/>`, 11],
    i: (x) => [`<path d="M${x + 1.5} 12.5V22" ${stroke}/><circle cx="${x + 1.5}" cy="7.25" r="1.9" fill="${ink}"/>`, 3],
    ' ': () => ['', 3.5],
  };
  let x = 35;
  const parts = [];
  for (const letter of 'tarova didi') {
    const [svg, advance] = glyphs[letter](x);
    parts.push(svg);
    x += advance + 2.25;
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="152" height="28" viewBox="0 0 152 28">
<rect x="1" y="1" width="26" height="26" rx="8" fill="${ACCENT}"/>
<path d="M8 10.5h12M14 10.5V20" stroke="#fff" stroke-width="3" stroke-linecap="round" fill="none"/>
<circle cx="20.5" cy="19.5" r="2" fill="${DEEP}"/>
${parts.join('\n')}
</svg>
`;
}

// --------------------------------------------------------------------------------------------
// Checkbox boxes: 18 x 18; the hover picture is 22 x 22 and is drawn centred in the 18 x 18 box,
// so its outer ring is cut off.

const checkbox = {
  unchecked: `<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18">
<rect x="1.75" y="1.75" width="14.5" height="14.5" rx="3.5" fill="none" stroke="#9aa2a6" stroke-width="1.5"/>
</svg>
`,
  checked: `<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18">
<rect x="1" y="1" width="16" height="16" rx="4" fill="${ACCENT}"/>
<path d="M5.2 9.3l2.6 2.6 5-5.4" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
`,
  hover: `<svg xmlns="http://www.w3.org/2000/svg" width="22" height="22" viewBox="0 0 22 22">
<rect x="0.5" y="0.5" width="21" height="21" rx="6" fill="${ACCENT}" fill-opacity="0.14"/>
<rect x="3.75" y="3.75" width="14.5" height="14.5" rx="3.5" fill="${ACCENT}" fill-opacity="0.08" stroke="${ACCENT}" stroke-width="1.5"/>
</svg>
`,
};

// --------------------------------------------------------------------------------------------
// Welcome slides: flat pictures of the four benefits.

const soft = 'rgba(17,141,255,0.12)';
const lines = (x, y, widths, gap = 9, color = '#c9d3da') =>
  widths.map((w, i) => `<rect x="${x}" y="${y + i * gap}" width="${w}" height="4" rx="2" fill="${color}"/>`).join('');

function slide(size, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 160 160">
<circle cx="80" cy="80" r="72" fill="${soft}"/>
${body}
</svg>
`;
}

const slides = {
  // Documents, formatting kept.
  'slide-1': slide(161, `
<g transform="rotate(-8 62 78)">
  <rect x="30" y="38" width="60" height="78" rx="6" fill="#fff" stroke="#d5dde3" stroke-width="2"/>
  ${lines(40, 52, [40, 32, 40, 24, 36])}
</g>
<rect x="66" y="44" width="62" height="80" rx="6" fill="#fff" stroke="${ACCENT}" stroke-width="2.5"/>
<rect x="66" y="44" width="62" height="16" rx="6" fill="${ACCENT}"/>
<rect x="66" y="54" width="62" height="6" fill="${ACCENT}"/>
${lines(76, 70, [42, 34, 42, 26], 10, '#b8dcff')}
<rect x="76" y="108" width="22" height="8" rx="3" fill="${DEEP}"/>
<circle cx="118" cy="118" r="15" fill="${DEEP}"/>
<path d="M111 116a7 7 0 0 1 12.5-3.5M125 120a7 7 0 0 1-12.5 3.5" fill="none" stroke="#fff" stroke-width="2.4" stroke-linecap="round"/>
<path d="M124.5 108.5v4.5h-4.5M111.5 127.5V123h4.5" fill="none" stroke="#fff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>`),
  // Many images at once.
  'slide-2': slide(160, `
<rect x="44" y="36" width="76" height="60" rx="8" fill="#fff" stroke="#d5dde3" stroke-width="2"/>
<rect x="36" y="46" width="80" height="64" rx="8" fill="#fff" stroke="#d5dde3" stroke-width="2"/>
<rect x="28" y="56" width="84" height="66" rx="8" fill="#fff" stroke="${ACCENT}" stroke-width="2.5"/>
<circle cx="50" cy="76" r="7" fill="#ffc94d"/>
<path d="M34 114l22-24 14 14 12-10 26 20v2a6 6 0 0 1-6 6H40a6 6 0 0 1-6-6Z" fill="${ACCENT}" opacity="0.85"/>
<path d="M60 114l22-18 26 18" fill="${DEEP}" opacity="0.8"/>
<g fill="none" stroke="${DEEP}" stroke-width="3" stroke-linecap="round">
  <path d="M94 62h10v10M46 118H36v-10"/>
</g>
<circle cx="122" cy="112" r="15" fill="${DEEP}"/>
<path d="M124.5 102.5l-8.5 11.5h6.5l-2 9.5 9-12.5h-6.5Z" fill="#fff" stroke="#fff" stroke-width="1" stroke-linejoin="round"/>`),
  // Text, kept safe.
  'slide-3': slide(160, `
<rect x="26" y="42" width="78" height="56" rx="10" fill="#fff" stroke="#d5dde3" stroke-width="2"/>
<path d="M44 98l-6 12 16-12" fill="#fff" stroke="#d5dde3" stroke-width="2" stroke-linejoin="round"/>
${lines(38, 56, [54, 42, 48])}
<path d="M112 60l24 9v17c0 15-10 25-24 30-14-5-24-15-24-30V69Z" fill="${ACCENT}"/>
<path d="M112 68l16 6v12c0 10-7 17-16 21Z" fill="${DEEP}" opacity="0.5"/>
<path d="M102 86l7 7 13-14" fill="none" stroke="#fff" stroke-width="3.5" stroke-linecap="round" stroke-linejoin="round"/>`),
  // Edit freely.
  'slide-4': slide(161, `
<rect x="34" y="34" width="70" height="92" rx="6" fill="#fff" stroke="#d5dde3" stroke-width="2"/>
${lines(46, 50, [46, 38, 46])}
<rect x="44" y="78" width="50" height="14" rx="3" fill="${soft}" stroke="${ACCENT}" stroke-width="1.5" stroke-dasharray="4 3"/>
${lines(46, 102, [40, 30])}
<g transform="rotate(45 112 88)">
  <rect x="104" y="44" width="16" height="62" rx="3" fill="${ACCENT}"/>
  <rect x="104" y="44" width="16" height="10" rx="3" fill="${DEEP}"/>
  <path d="M104 106h16l-8 14Z" fill="#ffd9a8"/>
  <path d="M109 115h6l-3 5Z" fill="#00080c"/>
</g>`),
};

// --------------------------------------------------------------------------------------------
// Screen-capture permission pictures, 1072 wide: the two steps in a settings window.

const words = {
  kr: {
    side: ['일반', '화면 모양', '개인정보 보호 및 보안', '알림', '디스플레이'],
    title: '화면 및 시스템 오디오 녹음',
    hint: '아래 앱이 화면과 오디오를 녹음하도록 허용합니다.',
    other: '다른 앱',
  },
  en: {
    side: ['General', 'Appearance', 'Privacy & Security', 'Notifications', 'Displays'],
    title: 'Screen & System Audio Recording',
    hint: 'Allow the apps below to record the screen and audio.',
    other: 'Another app',
  },
};

const palettes = {
  light: { page: 'transparent', window: '#ffffff', side: '#f0f3f5', ink: '#00080c', soft: '#788084', line: '#e2e7e9', off: '#d5dde3' },
  dark: { page: 'transparent', window: '#1f2528', side: '#282e31', ink: '#ffffff', soft: '#ffffff99', line: '#ffffff1a', off: '#ffffff33' },
};

function permissionHtml(language, theme, height, fontUrl) {
  const w = words[language];
  const c = palettes[theme];
  const sideItems = w.side
    .map((item, i) => `<div class="item${i === 2 ? ' on' : ''}"><span class="dot"></span>${item}</div>`)
    .join('');
  return `<!doctype html><html><head><meta charset="utf-8"><style>
@font-face { font-family: p; src: url('${fontUrl}') format('woff2'); font-weight: 45 920; }
* { box-sizing: border-box; margin: 0; }
html, body { width: 1072px; height: ${height}px; background: ${c.page}; font-family: p, sans-serif; }
body { display: flex; align-items: center; justify-content: center; gap: 28px; }
.win { width: 500px; height: ${height - 20}px; border-radius: 14px; background: ${c.window}; overflow: hidden;
  display: flex; box-shadow: 0 0 0 1px ${c.line}, 0 4px 14px rgba(0,0,0,.12); position: relative; }
.side { width: 178px; background: ${c.side}; padding: 40px 12px 12px; }
.lights { position: absolute; top: 14px; left: 16px; display: flex; gap: 7px; }
.lights i { width: 11px; height: 11px; border-radius: 50%; background: ${c.off}; display: block; }
.item { display: flex; align-items: center; gap: 10px; height: 34px; padding: 0 10px; border-radius: 8px;
  font-size: 13px; color: ${c.ink}; white-space: nowrap; }
.item .dot { width: 16px; height: 16px; border-radius: 5px; background: ${c.off}; }
.item.on { background: ${ACCENT}; color: #fff; font-weight: 600; }
.item.on .dot { background: #fff; }
.pane { flex: 1; padding: 40px 22px 16px; color: ${c.ink}; }
.pane h2 { font-size: 17px; font-weight: 700; margin-bottom: 8px; }
.pane p { font-size: 12px; color: ${c.soft}; line-height: 140%; margin-bottom: 16px; }
.row { display: flex; align-items: center; gap: 10px; height: 48px; padding: 0 12px; border-radius: 10px;
  border: 1px solid ${c.line}; margin-bottom: 8px; font-size: 13px; white-space: nowrap; }
.row.hi { border: 2px solid ${ACCENT}; }
.app { width: 26px; height: 26px; border-radius: 7px; background: ${ACCENT}; position: relative; }
.app::before { content: ''; position: absolute; left: 7px; top: 8px; width: 12px; height: 3px; border-radius: 2px; background: #fff; }
.app::after { content: ''; position: absolute; left: 11.5px; top: 8px; width: 3px; height: 11px; border-radius: 2px; background: #fff; }
.app.grey { background: ${c.off}; } .app.grey::before, .app.grey::after { display: none; }
.name { flex: 1; }
.sw { width: 36px; height: 20px; border-radius: 10px; background: ${c.off}; position: relative; }
.sw::after { content: ''; position: absolute; top: 2px; left: 2px; width: 16px; height: 16px; border-radius: 50%; background: #fff; }
.sw.on { background: ${ACCENT}; } .sw.on::after { left: 18px; }
.step { flex: none; width: 24px; height: 24px; border-radius: 50%; background: ${DEEP}; color: #fff;
  font-size: 13px; font-weight: 700; display: flex; align-items: center; justify-content: center; }
.pane h2 { display: flex; align-items: center; gap: 8px; }
.arrow { width: 24px; height: 24px; border-top: 4px solid ${ACCENT}; border-right: 4px solid ${ACCENT}; transform: rotate(45deg); border-radius: 2px; }
</style></head><body>
<div class="win"><div class="lights"><i></i><i></i><i></i></div>
  <div class="side">${sideItems}</div>
  <div class="pane"><h2><span class="step">1</span>${w.side[2]}</h2><p>${w.hint}</p>
    <div class="row"><span class="app grey"></span><span class="name">${w.side[0]}</span></div>
    <div class="row hi"><span class="app grey"></span><span class="name">${w.title}</span></div>
  </div>
</div>
<div class="arrow"></div>
<div class="win"><div class="lights"><i></i><i></i><i></i></div>
  <div class="pane" style="padding-left: 26px"><h2><span class="step">2</span>${w.title}</h2><p>${w.hint}</p>
    <div class="row hi"><span class="app"></span><span class="name">Tarova Didi</span><span class="sw on"></span></div>
    <div class="row"><span class="app grey"></span><span class="name">${w.other}</span><span class="sw"></span></div>
  </div>
</div>
</body></html>`;
}

async function renderPermissionPictures() {
  const font = readFileSync(join(root, 'node_modules/pretendard/dist/web/variable/woff2/PretendardVariable.woff2'));
  const fontUrl = 'data:font/woff2;base64,' + font.toString('base64');
  const profile = mkdtempSync(join(tmpdir(), 'didi-images-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const pictures = [
      ['screen-capture-auth-img-kr', 'kr', 'light', 291],
      ['screen-capture-auth-img-en', 'en', 'light', 290],
      ['screen-capture-auth-img-dark-kr', 'kr', 'dark', 290],
      ['screen-capture-auth-img-dark-en', 'en', 'dark', 290],
    ];
    for (const [name, language, theme, height] of pictures) {
      const page = await context.newPage();
      await page.setViewportSize({ width: 1072, height });
      await page.setContent(permissionHtml(language, theme, height, fontUrl));
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(assets, name + '.png'), omitBackground: true });
      await page.close();
    }
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

writeFileSync(join(kitImages, 'wordmark.svg'), wordmark('#00080c'));
writeFileSync(join(kitImages, 'wordmark-dark.svg'), wordmark('#ffffff'));
for (const [name, svg] of Object.entries(checkbox)) writeFileSync(join(kitImages, `checkbox-${name}.svg`), svg);
for (const [name, svg] of Object.entries(slides)) writeFileSync(join(assets, name + '.svg'), svg);
await renderPermissionPictures();
console.log('images written');
