#!/usr/bin/env bash
# Puts our gallery renderings beside KaTeX's for the same formulas, for a person to judge.
# Needs the gallery PNGs (run texmath_tests first), Node.js with npm's katex, and Chromium.
# Usage: compare_katex.sh [build dir]   (default: build). Writes
#   <build>/test-artifacts/texmath/katex/compare.html and compare.png.
# Exit 77 when Node.js, katex or Chromium is missing.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
gallery="$build/test-artifacts/texmath/gallery"
out="$build/test-artifacts/texmath/katex"
modules="$src/.cache/npm-assets/node_modules"

command -v node >/dev/null || { echo "node not found: comparison skipped"; exit 77; }
if [ ! -f "$modules/katex/dist/katex.min.js" ]; then
  command -v npm >/dev/null || { echo "npm not found: comparison skipped"; exit 77; }
  mkdir -p "$src/.cache/npm-assets"
  (cd "$src/.cache/npm-assets" &&
    { [ -f package.json ] || echo '{"name":"quirn-assets","private":true}' >package.json; } &&
    npm install --silent --no-audit --no-fund katex@0.16 >/dev/null) || { echo "katex not installed: skipped"; exit 77; }
fi
browser="$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)"
[ -d "$gallery" ] || { echo "no gallery in $gallery: run texmath_tests first"; exit 1; }
mkdir -p "$out"

rows="$(NODE_PATH="$modules" node - "$src/tests/texmath/gallery_formulas.txt" "$gallery" "$modules" "$out/compare.html" <<'JS'
const fs = require('fs');
const katex = require('katex');
const [formulasPath, gallery, modules, htmlPath] = process.argv.slice(2);
const formulas = fs.readFileSync(formulasPath, 'utf8').split('\n').map(s => s.trim()).filter(Boolean);
const esc = s => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const rows = formulas.map((tex, i) => {
  const n = String(i + 1).padStart(2, '0');
  let theirs;
  try { theirs = katex.renderToString(tex, { displayMode: true, throwOnError: true }); }
  catch (e) { theirs = '<span class="err">' + esc(String(e.message)) + '</span>'; }
  return `<tr><td class="src">${n}. ${esc(tex)}</td>` +
         `<td><img srcset="file://${gallery}/${n}.png 2x"></td><td>${theirs}</td></tr>`;
});
fs.writeFileSync(htmlPath, `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="file://${modules}/katex/dist/katex.min.css">
<style>body{font-family:sans-serif;margin:16px;background:#fff}
table{border-collapse:collapse}td{border-bottom:1px solid #ddd;padding:8px 14px;vertical-align:middle}
td.src{font:11px monospace;color:#888;width:360px}.katex{font-size:28px}.katex-display{margin:0}.katex-display>.katex{text-align:left}
.err{color:#c33;font:12px monospace}th{text-align:left;font-size:13px;color:#555}</style></head><body>
<table><tr><th>TeX</th><th>Quirn</th><th>KaTeX</th></tr>${rows.join('\n')}</table></body></html>`);
console.log(formulas.length);
JS
)"
echo "wrote $out/compare.html ($rows formulas)"
if [ -z "$browser" ]; then echo "Chromium not found: no screenshot (open the HTML page instead)"; exit 77; fi
height=$((rows * 96 + 80))
"$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --allow-file-access-from-files \
  --force-device-scale-factor=1 --window-size=1400,"$height" --screenshot="$out/compare.png" \
  "file://$out/compare.html" >/dev/null 2>&1
echo "wrote $out/compare.png"
