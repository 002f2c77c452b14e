// Walks through the demo shop the way a visitor does, in Debian's headless
// Chromium: start page, next page, a category, a product, a search, a search
// without result and the category overview. Each page is saved as a
// screenshot. Every page's HTML is also checked for broken structure.
//
// Then a customer's part: the basket, registration with its mail, logging
// out and in with the basket kept, a new password through the mailed reset
// link, the address book, delivery and payment, the order with its page, its
// mails and the customer's list of orders, the German pages; and the operator
// area behind the web server's password with its list of orders.
//
// Environment: DEMO_URL (the program's URL), MAIL_DIR (where the demo's mail
// sink stores mails), ADMIN_URL, ADMIN_USER and ADMIN_PASSWORD (the operator
// area), ARTIFACTS_DIR (screenshots), CHROMIUM (browser binary, default
// /usr/bin/chromium).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { checkPage } from './htmlcheck.mjs';

const shopUrl = process.env.DEMO_URL;
const mailDir = process.env.MAIL_DIR;
const adminUrl = process.env.ADMIN_URL;
const adminUser = process.env.ADMIN_USER;
const adminPassword = process.env.ADMIN_PASSWORD;
const artifacts = process.env.ARTIFACTS_DIR || path.resolve('artifacts');
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
const TAX_FACTOR = 1.19;

const STEP_TIMEOUT_MS = 10000;

let context;
let page;
let profileDir;
let earlierStepFailed = false;
// Gross prices as the pages show them, checked by a test of their own at the
// end, so that a wrong price does not hide the rest of the walk.
const shownGrossPrices = [];
// The basket as it stood before the visitor registered.
let basketBefore = [];
// The total of the order page and the number of the order placed.
let orderTotal = '';
let orderNumber = '';

// The steps walk on from the page the previous step left; after a failed
// step the rest of the walk is skipped instead of waiting for pages that
// cannot come.
function step(name, body) {
  test(name, async (t) => {
    if (earlierStepFailed) {
      t.skip('an earlier step failed');
      return;
    }
    try {
      await body();
    } catch (error) {
      earlierStepFailed = true;
      throw error;
    }
  });
}

before(async () => {
  assert.ok(shopUrl, 'DEMO_URL names the shop');
  fs.mkdirSync(artifacts, { recursive: true });
  profileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vendaro-chromium-'));
  context = await chromium.launchPersistentContext(profileDir, {
    executablePath: browserPath,
    headless: true,
    viewport: { width: 1200, height: 900 },
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
});

after(async () => {
  if (context) await context.close();
  if (profileDir) fs.rmSync(profileDir, { recursive: true, force: true });
});

async function shoot(name) {
  await page.screenshot({ path: path.join(artifacts, name), fullPage: true });
}

// The page now shown must be well formed: the program's mark-up fully
// expanded, the main elements balanced, the style sheet applied.
async function assertSound(label) {
  const html = await page.content();
  const source = await (await fetch(page.url())).text();
  assert.deepEqual(checkPage(source), [], `${label}: HTML as served`);
  assert.ok(html.includes('site-header'), `${label}: header include expanded`);
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, 'rgb(251, 248, 243)', `${label}: style sheet applied`);
  const broken = await page.$$eval('img', (images) =>
    images.filter((img) => !img.complete || img.naturalWidth === 0).map((img) => img.getAttribute('src')));
  assert.deepEqual(broken, [], `${label}: every picture loads`);
  await assertLinksWork(label);
}

// Actions that only read: their links are followed to check that they lead
// to a page; links that change something (basket, login, language) are not.
const READING_ACTIONS = new Set(['', 'link', 'qsearch', 'pagenext', 'pageprev', 'getversioninfo']);
const checkedLinks = new Set();

// Every link of the page inside the shop answers with a page of the shop,
// not with a missing page or the program's error page.
async function assertLinksWork(label) {
  const hrefs = await page.$$eval('a[href]', (links) => links.map((a) => a.href));
  for (const href of hrefs) {
    const url = new URL(href);
    if (url.origin !== new URL(shopUrl).origin || url.protocol.startsWith('javascript')) continue;
    const action = (url.searchParams.get('Action') || '').toLowerCase();
    if (!READING_ACTIONS.has(action)) continue;
    url.searchParams.delete('ID');
    const key = url.toString();
    if (checkedLinks.has(key)) continue;
    checkedLinks.add(key);
    const response = await fetch(href);
    const body = await response.text();
    assert.equal(response.status, 200, `${label}: link ${href}`);
    assert.ok(!body.includes('<h1>Error</h1>'), `${label}: link ${href} answers an error page`);
  }
}

function money(text) {
  const m = /(\d+\.\d{2})/.exec(text);
  assert.ok(m, `an amount in "${text}"`);
  return Number(m[1]);
}

// The shop rounds as printf does: the nearest double, written with two
// decimals (14.50 x 1.19 = 17.254999... gives 17.25).
function gross(net) {
  return (net * TAX_FACTOR).toFixed(2);
}

async function rowTexts() {
  return page.$$eval('#product-list tbody tr.product-row', (rows) =>
    rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent.trim())));
}

step('start page lists the first twelve articles by name', async () => {
  const response = await page.goto(shopUrl);
  assert.equal(response.status(), 200);
  await assertSound('start page');
  assert.match(await page.title(), /^Leaf & Bean \| All products$/);
  assert.equal(await page.textContent('#summary'), '60 articles, page 1 of 5');

  const rows = await rowTexts();
  assert.equal(rows.length, 12);
  assert.deepEqual(rows.slice(0, 3).map((r) => r[1]), ['A History of Coffee', 'Almond Bark', 'Assam Breakfast']);
  for (const [number, caption, , net, withTax] of rows) {
    assert.match(number, /^[TCWKB]\d{3}$/, caption);
    assert.match(net, /^\d+\.\d{2} €$/, `net price of ${caption}`);
    shownGrossPrices.push({ where: `start page, ${caption}`, net: money(net), shown: withTax });
  }
  const offers = await page.$$eval('#product-list tr.product-row', (trs) =>
    trs.filter((tr) => tr.querySelector('.badge')).map((tr) => tr.cells[1].querySelector('a').textContent));
  assert.deepEqual(offers, ['Brazil Santos']);
  const pages = await page.$$eval('.pager a[aria-label^="Page"]', (links) => links.map((a) => a.textContent));
  assert.deepEqual(pages, ['1', '2', '3', '4', '5']);
  assert.equal(await page.locator('.pager a[rel=prev]').count(), 0);
  assert.match(await page.textContent('#hits'), /^\d+$/);
  await shoot('01-start.png');
});

step('the next-page link shows the second page', async () => {
  const firstPage = await rowTexts();
  await Promise.all([page.waitForNavigation(), page.click('.pager a[rel=next]')]);
  await assertSound('second page');
  assert.equal(await page.textContent('#summary'), '60 articles, page 2 of 5');
  const rows = await rowTexts();
  assert.equal(rows.length, 12);
  const before = new Set(firstPage.map((r) => r[0]));
  assert.ok(rows.every((r) => !before.has(r[0])), 'no article of page 1 again');
  assert.ok(rows[0][1].localeCompare(firstPage[11][1]) >= 0, 'still in name order');
  assert.equal(await page.locator('.pager a[rel=prev]').count(), 1);
  assert.equal(await page.locator('.pager a[rel=next]').count(), 1);
  await shoot('02-next-page.png');
});

step('a category page shows that category only, with its pictures', async () => {
  await Promise.all([page.waitForNavigation(), page.click('.category-nav a:text-is("Coffee")')]);
  await assertSound('category page');
  assert.equal(await page.textContent('main h1'), 'Coffee');
  assert.equal(await page.textContent('#summary'), '12 articles, page 1 of 2');
  assert.equal(await page.textContent('.category-nav a.current'), 'Coffee');
  const cards = await page.$$eval('#product-cards .card', (list) => list.map((card) => ({
    picture: card.querySelector('img').getAttribute('src'),
    loaded: card.querySelector('img').naturalWidth > 0,
    caption: card.querySelector('h2 a').textContent,
  })));
  assert.equal(cards.length, 6);
  for (const card of cards) {
    assert.equal(card.picture, '/img/products/coffee.svg', card.caption);
    assert.ok(card.loaded, `picture of ${card.caption} loaded`);
  }
  await shoot('03-category.png');
});

step('a product page shows the article and related ones', async () => {
  const caption = await page.textContent('#product-cards .card h2 a');
  await Promise.all([page.waitForNavigation(), page.click('#product-cards .card h2 a')]);
  await assertSound('product page');
  assert.equal((await page.textContent('#product h1')).replace('Offer', '').trim(), caption);
  assert.match(await page.textContent('#prod-no'), /^C2\d\d$/);
  const net = money(await page.textContent('#product dd:nth-of-type(3)'));
  shownGrossPrices.push({ where: `product page, ${caption}`, net, shown: `${await page.textContent('#gross')} €` });
  const related = await page.$$eval('.related li a', (links) => links.map((a) => a.textContent));
  assert.equal(related.length, 4);
  assert.ok(!related.includes(caption), 'the article itself is not among the related ones');
  await shoot('04-product.png');
});

step('a search lists the matching articles', async () => {
  await page.fill('.search-form input[name=searchtext]', 'cocoa');
  await Promise.all([page.waitForNavigation(), page.click('.search-form button')]);
  await assertSound('search page');
  assert.equal(await page.textContent('main h1'), 'Search results');
  assert.equal(await page.textContent('#search-text'), 'cocoa');
  const rows = await rowTexts();
  assert.deepEqual(rows.map((r) => r[0]).sort(), ['B509', 'C203', 'K404', 'K405', 'K410', 'K411']);
  for (const [, caption, description] of rows) {
    assert.match(`${caption} ${description}`, /cocoa/i);
  }
  await shoot('05-search.png');
});

// The basket's rows as [article, amount, unit gross, line gross].
async function basketRows() {
  return page.$$eval('#basket-list tr.basket-row', (rows) => rows.map((row) => [
    row.cells[0].textContent.trim(), Number(row.querySelector('input[name=amount]').value),
    row.cells[2].textContent.trim(), row.cells[3].textContent.trim()]));
}

step('two articles go into the basket, one amount changes', async () => {
  const caption = (await page.textContent('#product-list tr.product-row td:nth-child(2) a')).trim();
  await Promise.all([page.waitForNavigation(), page.click('#product-list tr.product-row form.add button')]);
  await assertSound('basket page');
  assert.equal(await page.textContent('main h1'), 'Your basket');
  await Promise.all([page.waitForNavigation(), page.click('.category-nav a:text-is("Tea")')]);
  const tea = (await page.textContent('#product-cards .card h2 a')).trim();
  await Promise.all([page.waitForNavigation(), page.click('#product-cards .card h2 a')]);
  await Promise.all([page.waitForNavigation(), page.click('#add-form button')]);
  await page.fill(`#basket-list tr.basket-row:has-text("${tea}") input[name=amount]`, '3');
  await Promise.all([page.waitForNavigation(),
    page.click(`#basket-list tr.basket-row:has-text("${tea}") button`)]);
  await assertSound('basket after the change');
  const rows = await basketRows();
  assert.deepEqual(rows.map((r) => [r[0].replace(/\s*\(.*\)$/, ''), r[1]]), [[caption, 1], [tea, 3]]);
  let sum = 0;
  // A line is its net unit price times the amount, with VAT on top.
  for (const [article, amount, unit, line] of rows) {
    const net = Number((money(unit) / TAX_FACTOR).toFixed(2));
    assert.equal(money(line).toFixed(2), gross(net * amount), `line total of ${article}`);
    sum += money(line);
  }
  assert.equal(money(await page.textContent('#total-gross')).toFixed(2), sum.toFixed(2));
  const net = money(await page.textContent('#total-net'));
  const tax = money(await page.textContent('#total-tax'));
  assert.equal((net + tax).toFixed(2), sum.toFixed(2), 'net and VAT make the gross total');
  basketBefore = rows;
  await shoot('06-basket.png');
});

step('a search without result shows the message page', async () => {
  await page.fill('.search-form input[name=searchtext]', 'xylophone');
  await Promise.all([page.waitForNavigation(), page.click('.search-form button')]);
  await assertSound('message page');
  assert.equal(await page.textContent('main h1'), 'Sorry');
  assert.equal(await page.textContent('#error-message'), 'Nothing matched your request.');
  await shoot('07-not-found.png');
});

step('the overview groups the articles by category', async () => {
  await Promise.all([page.waitForNavigation(), page.click('.category-nav a:text-is("Overview")')]);
  await assertSound('overview page');
  const rows = await page.$$eval('#category-list tbody tr', (trs) =>
    trs.map((tr) => [...tr.cells].map((cell) => cell.textContent.trim())));
  assert.deepEqual(rows.map((r) => [r[0], r[2]]),
    [['Tea', '12'], ['Coffee', '12'], ['Teaware', '12'], ['Chocolate', '12'], ['Books', '12']]);
  await shoot('08-overview.png');
});

// The mails the shop sent, oldest first, as the demo's mail sink stored them.
function mails() {
  const files = fs.readdirSync(mailDir).filter((name) => /^mail\d+\.done$/.test(name));
  return files.map((name) => Number(/\d+/.exec(name)[0])).sort((a, b) => a - b).map((n) => ({
    envelope: fs.readFileSync(path.join(mailDir, `mail${n}.env`), 'utf8'),
    body: fs.readFileSync(path.join(mailDir, `mail${n}.part1`), 'utf8'),
  }));
}

function lastMail() {
  const all = mails();
  assert.ok(all.length > 0, 'a mail arrived at the sink');
  return all.pop();
}

async function submit(selector) {
  await Promise.all([page.waitForNavigation(), page.click(`${selector} button[type=submit]`)]);
}

step('a visitor registers and the welcome mail arrives', async () => {
  await Promise.all([page.waitForNavigation(), page.click('.account-nav a:text-is("Register")')]);
  await assertSound('registration page');
  const form = '#register-form';
  for (const [name, value] of Object.entries({
    email: 'eva@example.org', password: 'Tea4Two', pwreply: 'Tea4Two', first: 'Eva',
    last: 'Kunde', street: 'Lindenstr. 5', zip: '10115', city: 'Berlin',
  })) {
    await page.fill(`${form} [name=${name}]`, value);
  }
  await page.selectOption(`${form} [name=country]`, '49');
  await submit(form);
  await assertSound('account page');
  assert.equal(await page.textContent('main h1'), 'Hello Eva');
  assert.equal(await page.textContent('#account-link'), 'Eva Kunde');
  const mail = lastMail();
  assert.equal(mail.envelope.split('\n')[1], 'eva@example.org');
  assert.match(mail.body, /Welcome to Leaf & Bean, Eva!/);
  assert.doesNotMatch(mail.body, /Tea4Two/);
  await shoot('09-registered.png');
});

step('logging out and in again keeps the customer', async () => {
  await Promise.all([page.waitForNavigation(), page.click('#logout-link')]);
  await assertSound('start page after logout');
  assert.equal(await page.locator('#login-link').count(), 1);
  await Promise.all([page.waitForNavigation(), page.click('#login-link')]);
  await page.fill('#login-form [name=email]', 'EVA@example.org');
  await page.fill('#login-form [name=password]', 'Tea4Two');
  await submit('#login-form');
  await assertSound('account page after login');
  assert.equal(await page.textContent('main h1'), 'Hello Eva');
  await Promise.all([page.waitForNavigation(), page.click('#basket-link')]);
  assert.deepEqual(await basketRows(), basketBefore, 'the basket is kept');
  await shoot('10-logged-in-basket.png');
  await Promise.all([page.waitForNavigation(), page.click('#account-link')]);
});

// The mail is opened in a tab of its own; the shop's tab, logged out, keeps
// its visit and basket and logs in with the new password.
step('a forgotten password is replaced through the mailed link', async () => {
  await Promise.all([page.waitForNavigation(), page.click('#logout-link')]);
  await Promise.all([page.waitForNavigation(), page.click('#login-link')]);
  await page.fill('#password-form [name=email]', 'eva@example.org');
  await submit('#password-form');
  await assertSound('reset link sent page');
  assert.match(await page.textContent('#password-sent'), /mailed it a link/);
  const mail = lastMail();
  assert.deepEqual(mail.envelope.trim().split('\n').slice(1), ['eva@example.org'], 'one recipient');
  const link = /https?:\/\/\S+[?]Action=resetpassword&token=[A-Za-z0-9]{22}/.exec(mail.body);
  assert.ok(link, mail.body);
  const shopTab = page;
  page = await context.newPage();
  try {
    await page.goto(link[0]);
    await assertSound('reset page');
    await page.fill('#reset-form [name=password]', 'Leaf2Green');
    await page.fill('#reset-form [name=pwreply]', 'Leaf2Green');
    await shoot('10-password-reset.png');
    await submit('#reset-form');
    assert.match(await page.textContent('#password-changed'), /new password is saved/);
    await page.goto(link[0]);
    assert.equal(await page.textContent('#error-message'), 'Login name, password or link is not valid.');
  } finally {
    await page.close();
    page = shopTab;
  }
  await Promise.all([page.waitForNavigation(), page.click('#login-link')]);
  await page.fill('#login-form [name=email]', 'eva@example.org');
  await page.fill('#login-form [name=password]', 'Leaf2Green');
  await submit('#login-form');
  assert.equal(await page.textContent('main h1'), 'Hello Eva');
});

step('a new address becomes the delivery address', async () => {
  await Promise.all([page.waitForNavigation(), page.click('#addresses-link')]);
  await assertSound('address book');
  assert.equal(await page.locator('#address-list tr.address-row').count(), 1, 'first address from the profile');
  for (const [name, value] of Object.entries({
    first: 'Eva', last: 'Kunde', street: 'Hafenweg 2', zip: '20457', city: 'Hamburg',
  })) {
    await page.fill(`#address-form [name=${name}]`, value);
  }
  await submit('#address-form');
  await assertSound('address book with two addresses');
  const rows = await page.$$eval('#address-list tr.address-row', (trs) =>
    trs.map((tr) => `${tr.cells[1].textContent.trim()}${tr.querySelector('.badge') ? ' (active)' : ''}`));
  assert.deepEqual(rows.sort(), ['Hafenweg 2, 20457 Hamburg (active)', 'Lindenstr. 5, 10115 Berlin']);
  await shoot('11-addresses.png');
});

step('a cash delivery brings the cash payment along, and the totals add up', async () => {
  await Promise.all([page.waitForNavigation(), page.click('#basket-link')]);
  await Promise.all([page.waitForNavigation(), page.click('#order-link')]);
  await assertSound('order page');
  await page.check('#order-form input[name=delivery][value="2"]');
  await page.check('#order-form input[name=payment][value="1"]');
  await submit('#order-form');
  await assertSound('order page after the choice');
  const rows = await page.$$eval('#order-rows tr.order-row', (trs) =>
    trs.map((tr) => [tr.cells[0].textContent.trim(), tr.cells[1].textContent.trim()]));
  assert.deepEqual(rows.map((r) => r[0]).sort(), ['Cash on delivery', 'Cash on delivery']);
  assert.match(await page.textContent('#cash-note'), /payment is cash on delivery too/);
  const articles = money(await page.textContent('#article-total'));
  const charges = rows.reduce((sum, r) => sum + money(r[1]), 0);
  assert.equal(money(await page.textContent('#order-total')).toFixed(2), (articles + charges).toFixed(2));
  assert.equal(articles.toFixed(2), basketBefore.reduce((sum, r) => sum + money(r[3]), 0).toFixed(2));
  orderTotal = (await page.textContent('#order-total')).trim();
  await shoot('12-order.png');
});

step('the order is placed, shown and confirmed by mail', async () => {
  const mailsBefore = mails().length;
  await Promise.all([page.waitForNavigation(), page.click('#send-form button')]);
  await assertSound('order confirmation');
  assert.equal(await page.textContent('main h1'), 'Thank you for your order');
  assert.equal((await page.textContent('#error-message')).trim(), '');
  orderNumber = (await page.textContent('#order-number')).trim();
  assert.match(orderNumber, /^\d+$/);
  const rows = await page.$$eval('#ordered-rows tr.ordered-row', (trs) =>
    trs.map((tr) => [...tr.cells].map((cell) => cell.textContent.trim())));
  const articles = basketBefore.map((r) => [r[0].replace(/ \([^)]*\)$/, ''), String(r[1]), r[3]]);
  assert.deepEqual(rows.slice(0, articles.length), articles, 'the basket\'s articles');
  assert.deepEqual(rows.slice(articles.length).map((r) => r[0]), ['Cash on delivery', 'Cash on delivery']);
  assert.equal(await page.textContent('#ordered-total'), orderTotal);
  await shoot('13-ordered.png');

  const sent = mails().slice(mailsBefore);
  assert.deepEqual(sent.map((mail) => mail.envelope.split('\n')[1]),
    ['eva@example.org', 'orders@leafandbean.example']);
  for (const mail of sent) {
    assert.match(mail.body, new RegExp(`Order number: ${orderNumber}\\b`));
    for (const [caption, amount, total] of articles) {
      assert.ok(mail.body.includes(`${amount} x ${caption}: ${money(total).toFixed(2)} EUR`), caption);
    }
    assert.ok(mail.body.includes(`Total incl. VAT and delivery: ${money(orderTotal).toFixed(2)} EUR`));
  }
});

step('the basket is empty and the account lists the order', async () => {
  await Promise.all([page.waitForNavigation(), page.click('#your-orders-link')]);
  await assertSound('account page with orders');
  const orders = await page.$$eval('#order-list tr.order-entry', (trs) =>
    trs.map((tr) => [...tr.cells].map((cell) => cell.textContent.trim())));
  assert.equal(orders.length, 1);
  assert.equal(orders[0][0], orderNumber);
  assert.equal(orders[0][3], orderTotal);
  await shoot('13-your-orders.png');
  await Promise.all([page.waitForNavigation(), page.click('#basket-link')]);
  assert.deepEqual(await basketRows(), []);
  await Promise.all([page.waitForNavigation(), page.click('#account-link')]);
});

step('the language switch shows the shop in German and back', async () => {
  await Promise.all([page.waitForNavigation(), page.click('#language-link')]);
  await assertSound('German start page');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  assert.equal(await page.textContent('main h1'), 'Alle Produkte');
  assert.equal(await page.textContent('#summary'), '60 Artikel, Seite 1 von 5');
  assert.equal(await page.textContent('#basket-link'), 'Warenkorb');
  await shoot('14-german.png');
  await Promise.all([page.waitForNavigation(), page.click('#language-link')]);
  assert.equal(await page.textContent('main h1'), 'All products');
});

step('the operator area needs the operator password', async () => {
  const url = `${adminUrl}?Action=readsetup&section=ENVIRONMENT`;
  assert.equal((await fetch(url)).status, 401);
  const wrong = Buffer.from(`${adminUser}:wrong`).toString('base64');
  assert.equal((await fetch(url, { headers: { Authorization: `Basic ${wrong}` } })).status, 401);
  const operator = await context.newPage();
  await operator.setExtraHTTPHeaders({
    Authorization: `Basic ${Buffer.from(`${adminUser}:${adminPassword}`).toString('base64')}`,
  });
  const response = await operator.goto(url);
  assert.equal(response.status(), 200);
  assert.match(await operator.content(), /SHOPNAME/);
  await operator.screenshot({ path: path.join(artifacts, '15-operator-setup.png'), fullPage: true });
  await operator.goto(`${adminUrl}?Action=logfile`);
  assert.match(await operator.content(), /Log File/);
  await operator.goto(`${adminUrl}?Action=link&SELECT=allorders&Response=operator-orders.htm`);
  const orders = await operator.$$eval('#operator-orders tr.operator-order', (trs) =>
    trs.map((tr) => [...tr.cells].map((cell) => cell.textContent.trim())));
  assert.equal(orders[0][0], orderNumber, 'the newest order first');
  assert.match(orders[0][3], /Cash on delivery/);
  assert.equal(orders[0][4], orderTotal);
  await operator.screenshot({ path: path.join(artifacts, '16-operator-orders.png'), fullPage: true });
  // A visitor of the shop cannot name the operator's selection.
  const shop = await (await fetch(`${shopUrl}?Action=link&SELECT=allorders&Response=operator-orders.htm`)).text();
  assert.ok(!shop.includes('operator-order"'), 'no order in the shop');
  await operator.close();
});

test('gross prices are the net prices plus 19 % VAT', () => {
  assert.equal(shownGrossPrices.length, 13, 'prices of the start page and the product page seen');
  for (const { where, net, shown } of shownGrossPrices) {
    assert.equal(shown, `${gross(net)} €`, where);
  }
});

test('the hit counter counts every view of the start page', async () => {
  await page.goto(shopUrl);
  const first = Number(await page.textContent('#hits'));
  await page.reload();
  assert.equal(Number(await page.textContent('#hits')), first + 1);
});
