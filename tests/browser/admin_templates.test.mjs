// The Templates tab of the administration in Chromium on the shipped site:
// a template is created (an empty name is refused first), listed, sorted by
// each column twice, edited with a path that must come back exactly as
// typed, and deleted while two forums use it, after the question that names
// their count: those forums then have no template, and the next template,
// which takes a new id and never the freed one, attaches to none of them. A new template is
// offered in the forum form, and the forum's preview and moderation mail
// reach the forum through the path that the administration set.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { basicLogin, frameByWindowName as frameByName, launchBrowser, openPage, siteSql, startForumSite, waitFor } from './harness.mjs';

const admin = { name: 'chief', password: 'chief-pass' };
const member = { name: 'member', password: 'member-pass' };

// What a frame shows now: '' while it is being replaced.
async function frameEval(page, name, fn, arg) {
  const frame = await frameByName(page, name);
  try {
    return await frame.evaluate(fn, arg);
  } catch {
    return null;
  }
}

const listRows = (page) => frameEval(page, 'FLIST', () =>
  [...document.querySelectorAll('span[id^=div]')].map((span) => {
    const row = span.closest('tr');
    return { id: span.id.slice(3), name: span.textContent, path: row.cells[1].textContent.replace(/^\u00a0+/, '') };
  }));
const headerText = (page) => frameEval(page, 'FCOLUMNS', () => document.body.innerText);
const arrows = (page) => frameEval(page, 'FCOLUMNS', () =>
  [1, 2].map((k) => document.images[`img${k}`].src.replace(/^.*\//, '')).join(' '));
const toolbarLinks = (page) => frameEval(page, 'FTOOLBAR', () =>
  [...document.querySelectorAll('a')].map((a) => a.textContent.trim()).join(','));
const formValues = (page) => frameEval(page, 'FPROP', () => {
  const f = document.FORM1;
  return f ? { id: f.ID_TEMPLATE.value, nb: f.NBFORUM.value, title: f.TITLE.value, path: f.PATH.value } : null;
});

async function clickToolbar(page, caption) {
  const toolbar = await frameByName(page, 'FTOOLBAR');
  await toolbar.locator('a', { hasText: caption }).click();
}

function watchTraffic(page) {
  page.pending = 0;
  page.lastTraffic = Date.now();
  const done = () => { page.pending--; page.lastTraffic = Date.now(); };
  page.on('request', () => { page.pending++; page.lastTraffic = Date.now(); });
  page.on('requestfinished', done);
  page.on('requestfailed', done);
}

// Until no request has been under way for a short while: the frames load
// one another in chains (a list reopens its template's form).
async function settle(page) {
  await waitFor(() => page.pending <= 0 && Date.now() - page.lastTraffic > 300, 'the frames to settle');
}

// A click on a row's name, once its form has replaced what FPROP showed.
async function openRow(page, id) {
  await settle(page);
  const prop = await frameByName(page, 'FPROP');
  await prop.evaluate(() => { window.replacedSoon = true; });
  const list = await frameByName(page, 'FLIST');
  await list.locator(`span#div${id}`).click();
  await waitFor(() => prop.evaluate(() => !window.replacedSoon && !!document.FORM1 && document.readyState === 'complete'),
    `the form of template ${id}`);
}

async function clickHeader(page, caption) {
  const columns = await frameByName(page, 'FCOLUMNS');
  await columns.locator('a', { hasText: caption }).click();
}

async function openTemplates(browser, server) {
  const page = await openPage(browser, null, basicLogin(admin));
  watchTraffic(page);
  page.dialogs = [];
  page.on('dialog', async (dialog) => {
    page.dialogs.push(dialog.message());
    await dialog.accept().catch(() => {});
  });
  await page.goto(`${server.url}/admin`);
  const tab = await frameByName(page, 'FTAB');
  await tab.locator('a', { hasText: 'Templates' }).click();
  await waitFor(async () => (await headerText(page) || '').includes('Template'), 'the template headers');
  await waitFor(async () => (await toolbarLinks(page) || '').includes('New'), 'the template toolbar');
  // The tab bar marks the Templates tab: only Forums is still a link.
  await waitFor(async () => {
    const links = await frameEval(page, 'FTAB', () => [...document.querySelectorAll('a')].map((a) => a.textContent));
    return links && links.length === 1 && links[0] === 'Forums';
  }, 'the Templates tab marked');
  return page;
}

describe('the template workspace', () => {
  let server;
  let browser;

  before(async () => {
    server = await startForumSite({
      users: { [admin.name]: admin.password, [member.name]: member.password },
      config: {
        protect: '/admin /signin /moderate',
        Administrators: admin.name,
        MailServerAddress: process.env.TOLVA_TEST_SMTP_PORT ? `127.0.0.1:${process.env.TOLVA_TEST_SMTP_PORT}` : '127.0.0.1:1',
        ModerateMailHtml: 'false',
      },
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('create, list, sort, edit and delete a template used by two forums', async () => {
    const page = await openTemplates(browser, server);
    assert.match(await headerText(page), /\[ 1 Template \]/);
    assert.deepEqual((await listRows(page)).map((r) => r.name), ['Forum page']);
    assert.equal(await arrows(page), 'sort_up.gif null.gif');
    assert.equal(await toolbarLinks(page), 'New');

    // New opens an empty form; Save is offered, Delete is not; an empty
    // name is refused in the browser and nothing is sent.
    await clickToolbar(page, 'New');
    await waitFor(async () => (await formValues(page))?.id === '-1', 'the empty form');
    await waitFor(async () => (await toolbarLinks(page)) === 'New,Save', 'the toolbar of a new template');
    await clickToolbar(page, 'Save');
    await waitFor(() => page.dialogs.includes('You must provide a name.'), 'the empty-name alert');
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM TEMPLATE'), '1');

    const prop = await frameByName(page, 'FPROP');
    await prop.locator('input[name=TITLE]').fill('Alpha page');
    await prop.locator('input[name=PATH]').fill('zeta');
    await clickToolbar(page, 'Save');
    await waitFor(() => siteSql(server, "SELECT ID_TEMPLATE FROM TEMPLATE WHERE TITLE='Alpha page'") === '2', 'the new row');
    // The list comes back with both, and the saved template opens again.
    await waitFor(async () => (await headerText(page) || '').includes('[ 2 Templates ]'), 'the count of two');
    await waitFor(async () => (await formValues(page))?.id === '2', 'the saved template reopened');
    await waitFor(async () => (await toolbarLinks(page)) === 'New,Save,Delete', 'the toolbar of an open template');
    assert.deepEqual((await listRows(page)).map((r) => r.name), ['Alpha page', 'Forum page']);
    assert.equal(siteSql(server, 'SELECT PATH FROM TEMPLATE WHERE ID_TEMPLATE=2'), 'zeta');

    // Each column twice: the sorted column flips, another starts descending;
    // the arrow moves with it and the reloaded list leaves the headers alone.
    const order = async () => (await listRows(page))?.map((r) => r.name).join(',');
    const steps = [
      ['Name', 'Forum page,Alpha page', 'sort_down.gif null.gif'],
      ['Name', 'Alpha page,Forum page', 'sort_up.gif null.gif'],
      ['Path', 'Alpha page,Forum page', 'null.gif sort_down.gif'],
      ['Path', 'Forum page,Alpha page', 'null.gif sort_up.gif'],
    ];
    for (const [caption, expected, arrowsNow] of steps) {
      await clickHeader(page, caption);
      await waitFor(async () => (await arrows(page)) === arrowsNow, `the arrows ${arrowsNow}`);
      await waitFor(async () => (await order()) === expected, `${caption} sorted as ${expected}`);
    }

    // A path with a double quote and an ampersand comes back as typed.
    const odd = 'pages/a"b&amp;c & d';
    await openRow(page, '2');
    assert.equal((await formValues(page)).title, 'Alpha page');
    await prop.locator('input[name=PATH]').fill(odd);
    await clickToolbar(page, 'Save');
    await waitFor(() => siteSql(server, 'SELECT PATH FROM TEMPLATE WHERE ID_TEMPLATE=2') === odd, 'the stored path');
    await waitFor(async () => (await listRows(page))?.find((r) => r.id === '2')?.path === odd, 'the listed path');
    await waitFor(async () => (await formValues(page))?.path === odd, 'the path in the form');
    // An update keeps the list's sort.
    assert.equal(await order(), 'Forum page,Alpha page');

    // Two forums use it; the question names their count.
    siteSql(server, "INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, ID_TEMPLATE) VALUES (2, 'Second forum', 2, 2)");
    siteSql(server, 'UPDATE FORUM SET ID_TEMPLATE=2 WHERE ID_FORUM=1');
    await openRow(page, '2');
    assert.equal((await formValues(page)).nb, '2');
    page.dialogs.length = 0;
    await clickToolbar(page, 'Delete');
    await waitFor(() => siteSql(server, 'SELECT COUNT(*) FROM TEMPLATE WHERE ID_TEMPLATE=2') === '0', 'the deletion');
    assert.deepEqual(page.dialogs, ['2 Forum(s) use(s) this template.\nAre you sure you want to delete ?']);
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM FORUM WHERE ID_TEMPLATE IS NULL'), '2');
    await waitFor(async () => (await headerText(page) || '').includes('[ 1 Template ]'), 'the list after the delete');
    await waitFor(async () => (await toolbarLinks(page)) === 'New', 'the toolbar with nothing open');
    assert.equal(await frameEval(page, 'FPROP', () => !!document.FORM1), false);

    // The next template never takes the freed id, and attaches to nobody.
    await clickToolbar(page, 'New');
    await waitFor(async () => (await formValues(page))?.id === '-1', 'the empty form');
    await prop.locator('input[name=TITLE]').fill('Gamma page');
    await prop.locator('input[name=PATH]').fill('forum');
    await clickToolbar(page, 'Save');
    await waitFor(() => siteSql(server, "SELECT ID_TEMPLATE FROM TEMPLATE WHERE TITLE='Gamma page'") === '3', 'an id never given before');
    await waitFor(async () => (await formValues(page))?.nb === '0', 'the new template used by no forum');
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM TEMPLATE WHERE ID_TEMPLATE=2'), '0');
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM FORUM WHERE ID_TEMPLATE IN (2, 3)'), '0');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('a header click on an empty list keeps the headers', async () => {
    const saved = siteSql(server, 'SELECT ID_TEMPLATE, TITLE, PATH FROM TEMPLATE');
    siteSql(server, 'DELETE FROM TEMPLATE');
    try {
      const page = await openTemplates(browser, server);
      await waitFor(async () => (await headerText(page) || '').includes('[ 0 Template ]'), 'the empty count');
      const columns = await frameByName(page, 'FCOLUMNS');
      assert.equal(await columns.locator('a').count(), 0);
      assert.match(await frameEval(page, 'FLIST', () => document.body.innerText), /No entry to show\./);
      assert.deepEqual(page.scriptErrors, []);
      await page.context().close();
    } finally {
      for (const line of saved.split('\n').filter(Boolean)) {
        const [id, title, p] = line.split('|');
        siteSql(server, `INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (${id}, '${title.replaceAll("'", "''")}', '${p.replaceAll("'", "''")}')`);
      }
    }
  });

  test('a new template is offered to forums; the preview and the moderation mail use its path', async () => {
    // The test script starts the SMTP server; without it the test fails.
    const maildir = process.env.TOLVA_TEST_SMTP_DIR;
    if (!process.env.TOLVA_TEST_SMTP_PORT || !maildir) assert.fail('no SMTP server (TOLVA_TEST_SMTP_PORT, TOLVA_TEST_SMTP_DIR)');
    // A path given with its leading "/" makes no second one in an address.
    const page = await openTemplates(browser, server);
    await clickToolbar(page, 'New');
    await waitFor(async () => (await formValues(page))?.id === '-1', 'the empty form');
    const prop = await frameByName(page, 'FPROP');
    await prop.locator('input[name=TITLE]').fill('Lead page');
    await prop.locator('input[name=PATH]').fill('/forum');
    await clickToolbar(page, 'Save');
    const id = await waitFor(() => siteSql(server, "SELECT ID_TEMPLATE FROM TEMPLATE WHERE TITLE='Lead page'"), 'the new template');
    await settle(page);

    // The Forums tab offers it in the forum's form; the forum is saved with it.
    const tab = await frameByName(page, 'FTAB');
    await tab.locator('a', { hasText: 'Forums' }).click();
    await waitFor(async () => (await frameByName(page, 'FLIST')).locator('a[href*="dispFiche(\'1\')"]').count(), 'the forum list');
    await settle(page);
    await (await frameByName(page, 'FLIST')).locator('a[href*="dispFiche(\'1\')"]').click();
    const forumForm = await frameByName(page, 'FPROP');
    await waitFor(() => forumForm.evaluate(() => !!document.querySelector('form[name=FORM1] input[name=ID_FORUM][value="1"]')),
      'the form of forum 1');
    const options = await forumForm.evaluate(() =>
      [...document.querySelectorAll('select[name=ID_TEMPLATE] option')].map((o) => `${o.value}=${o.textContent}`));
    assert.ok(options.includes(`${id}=Lead page`), options.join(', '));
    await forumForm.locator('select[name=ID_TEMPLATE]').selectOption(id);
    await (await frameByName(page, 'FPARAM')).evaluate(() => SaveForum());
    await waitFor(() => siteSql(server, 'SELECT ID_TEMPLATE FROM FORUM WHERE ID_FORUM=1') === id, "the forum's template");
    await settle(page);

    await waitFor(() => forumForm.evaluate(() => !!document.querySelector('form[name=FORM1] input[name=ID_FORUM][value="1"]')),
      'the form of forum 1 again');
    const popup = page.context().waitForEvent('page');
    await (await frameByName(page, 'FPARAM')).evaluate(() => PreviewForum());
    const win = await popup;
    await win.waitForURL(/\/forum\?ID_FORUM=1$/, { timeout: 15_000 });
    assert.equal(new URL(win.url()).pathname, '/forum');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();

    const moderator = `templates-${process.pid}@example.test`;
    siteSql(server, `UPDATE FORUM SET MODERATOR='${moderator}' WHERE ID_FORUM=1`);
    const forum = await openPage(browser, null, basicLogin(member));
    forum.on('dialog', (dialog) => dialog.accept().catch(() => {}));
    watchTraffic(forum);
    await forum.goto(`${server.url}/forum?ID_FORUM=1`);
    const header = await frameByName(forum, 'FHEADER');
    await header.locator('form[name=NEW_MESSAGE]').waitFor({ state: 'attached', timeout: 15_000 });
    const list = await frameByName(forum, 'FLIST');
    await list.locator('form[name=SHOW_MESSAGES]').waitFor({ state: 'attached', timeout: 15_000 });
    await settle(forum);
    await (await frameByName(forum, 'FPARAM')).evaluate(() => NouveauMessage());
    const bottom = await frameByName(forum, 'FBOTTOM');
    await bottom.locator('form[name=Data]').waitFor({ state: 'attached', timeout: 15_000 });
    await bottom.locator('input[name=SUBJECT]').fill('Where the forum lives');
    await bottom.locator('textarea[name=BODY]').fill('Follow the link.');
    await (await frameByName(forum, 'FPARAM')).evaluate(() => EnvoyerMessage());

    // The mail names the moderator among its recipients; its body is
    // quoted-printable.
    const mail = await waitFor(() => {
      for (const name of fs.readdirSync(path.join(maildir, 'new'))) {
        const text = fs.readFileSync(path.join(maildir, 'new', name), 'utf8');
        const head = text.split(/\r?\n\r?\n/)[0];
        if (head.split(/\r?\n/).some((l) => /^(To|X-RcptTo):/.test(l) && l.includes(moderator))) return text;
      }
      return null;
    }, 'the moderation mail');
    const body = mail.replace(/=\r?\n/g, '').replace(/=([0-9A-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
    assert.ok(body.includes(`http://127.0.0.1:${server.port}/forum?ID_FORUM=1`), body);
    assert.ok(!body.includes('//forum'), body);
    await settle(forum);
    await forum.context().close();
  });
});
