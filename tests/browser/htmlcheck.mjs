// Structure check of a page as the program serves it. A page is broken when
// the program's block mark-up is left in it (an unclosed list, condition,
// include or expression), when a placeholder that every page fills is left,
// or when its main elements do not nest and close properly.

// Engine comments that legitimately stay in a page: the database block tag
// and a loop tag written outside a page list.
const KEPT_MARKUP = /^<!---(DATABASE-[^<>]*|loop=-?\d+)--->/;

// Placeholders that the program always replaces.
const FILLED_PLACEHOLDERS = [
  '-SCRIPT_NAME-', '-SSCRIPT_NAME-', '-SCRIPT-', '-SHOW-', '-SHOWNEXT-', '-SHOWPREV-',
  '-CGI-IMG-', '-PAGE-', '-MAXPAGE-', '-RECCOUNT-', '-RECORDMAX-', '-DATE-', '-TIME-',
  '-ERRORMSG-', '-PRICE-', '-PRICE_RECM-', '-BRUTTO-', '-NETTO-', '-TOTAL(', '-POSITION-',
];

const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr',
]);

function markupProblems(html) {
  const problems = [];
  let at = html.indexOf('<!---');
  while (at >= 0) {
    const rest = html.slice(at);
    if (!KEPT_MARKUP.test(rest)) {
      problems.push(`engine mark-up left: ${rest.slice(0, 40).replace(/\s+/g, ' ')}`);
    }
    at = html.indexOf('<!---', at + 5);
  }
  for (const placeholder of FILLED_PLACEHOLDERS) {
    if (html.includes(placeholder)) problems.push(`placeholder left: ${placeholder}`);
  }
  if (/-[A-Z]+\.[A-Z_]+-/.test(html)) problems.push('configuration placeholder without value');
  return problems;
}

function stripComments(html) {
  return html.replace(/<!--[\s\S]*?-->/g, '');
}

// Every non-void element must be closed, in the order in which it was opened.
function nestingProblems(html) {
  const problems = [];
  const stack = [];
  const body = stripComments(html).replace(/<!DOCTYPE[^>]*>/i, '');
  for (const match of body.matchAll(/<(\/?)([a-zA-Z][a-zA-Z0-9]*)\b[^>]*?(\/?)>/g)) {
    const [, closing, rawName] = match;
    const name = rawName.toLowerCase();
    if (VOID_ELEMENTS.has(name)) continue;
    if (!closing) {
      stack.push(name);
    } else if (stack.at(-1) === name) {
      stack.pop();
    } else {
      problems.push(`</${name}> closes <${stack.at(-1) ?? 'nothing'}>`);
      return problems;
    }
  }
  if (stack.length) problems.push(`not closed: ${stack.join(' > ')}`);
  return problems;
}

function documentProblems(html) {
  const problems = [];
  for (const element of ['html', 'head', 'title', 'body', 'main']) {
    const opened = (html.match(new RegExp(`<${element}[\\s>]`, 'g')) || []).length;
    if (opened !== 1) problems.push(`${opened} <${element}> elements`);
  }
  return problems;
}

export function checkPage(html) {
  return [...markupProblems(html), ...documentProblems(html), ...nestingProblems(html)];
}
