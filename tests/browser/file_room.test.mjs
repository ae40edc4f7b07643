// The file room in Chromium on the shipped site: choosing "Shared files",
// sorting, paging and searching its list, posting files and links (and what
// is refused), the detail pane and its download, moderation by mail and by
// the moderation page, and deleting entries, with hostile texts kept as text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  chooseFileRoom, controller, discussionRoomLoaded, frameByName, isRoot, launchBrowser, openForum, openPage, openPostingForm,
  siteSql as sql, startForumSite, toolbarButtons, waitFor,
} from './harness.mjs';

const MODERATOR = '268435456';
const PAGE_SIZE = 5;

function authorization(user) {
  return `Basic ${Buffer.from(`${user.name}:${user.password}`).toString('base64')}`;
}

// The text of a frame's body; it throws while the frame is being replaced,
// so that no assertion passes on a frame that shows nothing yet.
async function frameBody(page, name) {
  const frame = await frameByName(page, name);
  return frame.evaluate(() => (document.body ? document.body.innerText : ''));
}

// Runs an action that loads the list again and waits until the new list has
// loaded.
async function listReload(page, action) {
  const list = await frameByName(page, 'FLIST');
  await list.evaluate(() => { window.staleList = true; });
  await action();
  await waitFor(() => list.evaluate(() => !window.staleList && document.readyState === 'complete' && !!document.DISP),
    'the list to load again');
}

// The SMTP server that the test script starts; a test that needs it fails
// without it.
function smtpServer() {
  const port = process.env.TOLVA_TEST_SMTP_PORT;
  const dir = process.env.TOLVA_TEST_SMTP_DIR;
  if (!port || !dir) assert.fail('no SMTP server: TOLVA_TEST_SMTP_PORT and TOLVA_TEST_SMTP_DIR are not set');
  return { port, dir };
}

// The forum page of a signed-in user, switched to the file room through
// the room selector, once the list and its pane have answered.
async function openFileRoom(browser, server, user) {
  const page = await openForum(browser, server, user);
  // The discussion room first settles (its list and its pane), so none of
  // its answers arrives after the file room's controller has replaced it.
  await discussionRoomLoaded(page);
  await chooseFileRoom(page);
  return page;
}

// The ids of the listed entries in their order; it throws while the list
// is being replaced.
async function listedIds(page) {
  const list = await frameByName(page, 'FLIST');
  return list.evaluate(() => Array.from(document.querySelectorAll('a[href^="javascript:dispMsg("]'))
    .map((a) => Number(a.getAttribute('href').match(/\d+/)[0])));
}

// A link or file post as the posting form sends it, over HTTP.
async function post(server, user, { description, href = '', file }) {
  const form = new FormData();
  form.append('DESCRIPTION', description);
  form.append('HREF', href);
  form.append('ID_AUTHOR', '');
  form.append('ID_FORUM', '1');
  form.append('FILENAME', file ? new Blob([file.content]) : new Blob([]), file ? file.name : '');
  const answer = await fetch(`${server.url}/forum?QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=2`, {
    method: 'POST', body: form, headers: { Authorization: authorization(user) },
  });
  return answer.text();
}

// The messages the test run's SMTP server received for an address.
function mailsTo(address) {
  const folder = path.join(smtpServer().dir, 'new');
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder).map((f) => fs.readFileSync(path.join(folder, f), 'utf8'))
    .filter((text) => text.split(/\r?\n\r?\n/)[0].includes(address));
}

function decodeQuotedPrintable(text) {
  return Buffer.from(text.replace(/=\r?\n/g, '').replace(/=([0-9A-F]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))),
    'latin1').toString('utf8');
}

describe('file room', () => {
  let server;
  let browser;
  let room;
  const member = { name: 'member', password: 'member-pass' };
  const boss = { name: 'boss', password: 'boss-pass' };
  const smtp = process.env.TOLVA_TEST_SMTP_PORT ? `127.0.0.1:${process.env.TOLVA_TEST_SMTP_PORT}` : '127.0.0.1:1';

  before(async () => {
    server = await startForumSite({
      users: { member: member.password, boss: boss.password },
      config: {
        protect: '/signin /moderate',
        Moderators: 'boss',
        ModeratorMask: MODERATOR,
        ModeratePath: '/moderate',
        MailDomain: 'example.test',
        MailServerAddress: smtp,
        MailServerTimeOut: '3',
        MaxFileDisp: String(PAGE_SIZE),
      },
    });
    room = path.join(server.dir, 'upload', 'Forum1', 'Room2');
    fs.mkdirSync(room, { recursive: true });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('choosing Shared files shows the toolbar, the headers, the list and an empty pane', async () => {
    const page = await openFileRoom(browser, server, member);
    assert.deepEqual(await toolbarButtons(page), ['New File']);
    assert.match(await frameBody(page, 'FCOLUMNS'), /File\s+\[ 0 file \]/);
    assert.deepEqual(await listedIds(page), []);
    assert.equal((await frameBody(page, 'FBOTTOM')).trim(), '');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('a member posts a file and a link; refused posts leave everything as it was', async () => {
    const page = await openFileRoom(browser, server, member);
    const openForm = () => openPostingForm(page, () => NouveauFichier());
    const send = async () => controller(page, () => { isClicked = false; EnvoyerFichier(); });

    // A description alone is refused in the browser.
    let form = await openForm();
    await form.locator('input[name=DESCRIPTION]').fill('Words only');
    await send();
    await waitFor(() => page.dialogs.includes('You must provide a file name or a link.'), 'the file-or-link alert');

    // A file: the wait window, then the new entry selected and shown.
    await form.locator('input[name=FILENAME]').setInputFiles({
      name: 'plan été.txt', mimeType: 'text/plain', buffer: Buffer.from('the plan'),
    });
    await form.locator('input[name=DESCRIPTION]').fill('The <b>plan</b> for May');
    const popup = page.waitForEvent('popup', { timeout: 10_000 });
    await send();
    const waitWin = await popup;
    await waitFor(() => waitWin.isClosed(), 'the wait window to close');
    const id = Number(await waitFor(() => sql(server, "SELECT ID_LINK FROM LINK WHERE FILENAME='plan été.txt'"), 'the row'));
    await waitFor(async () => Number(await controller(page, () => document.Info.ID_LINK.value)) === id, 'the selection');
    await waitFor(async () => (await frameBody(page, 'FBOTTOM')).includes('The <b>plan</b> for May'), 'the new pane');
    await waitFor(async () => (await listedIds(page)).includes(id), 'the entry in the list');
    assert.equal(fs.readFileSync(path.join(room, 'plan été.txt'), 'utf8'), 'the plan');

    // The same name again: its alert, the first file untouched.
    form = await openForm();
    await form.locator('input[name=DESCRIPTION]').fill('Another plan');
    await form.locator('input[name=FILENAME]').setInputFiles({
      name: 'plan été.txt', mimeType: 'text/plain', buffer: Buffer.from('replaced'),
    });
    await send();
    await waitFor(() => page.dialogs.includes('A file of the same name already exists.'), 'the name alert');
    assert.equal(fs.readFileSync(path.join(room, 'plan été.txt'), 'utf8'), 'the plan');

    // A script address is refused; a web address is taken without a wait window.
    form = await openForm();
    await form.locator('input[name=DESCRIPTION]').fill('Click me');
    await form.locator('input[name=HREF]').fill('javascript:alert(document.cookie)');
    await send();
    await waitFor(() => page.dialogs.some((d) => d.startsWith('Link : ')), 'the link refusal');
    form = await openForm();
    await form.locator('input[name=DESCRIPTION]').fill('The project site');
    await form.locator('input[name=HREF]').fill('https://example.test/project?a=1&b=2');
    let popups = 0;
    page.on('popup', () => { popups += 1; });
    await send();
    await waitFor(async () => (await frameBody(page, 'FBOTTOM')).includes('https://example.test/project?a=1&b=2'), 'the link pane');
    assert.equal(popups, 0);
    assert.equal(sql(server, 'SELECT COUNT(*) FROM LINK'), '2');
    assert.equal(sql(server, "SELECT COUNT(*) FROM LINK WHERE HREF LIKE 'javascript%' OR DESCRIPTION='Another plan'"), '0');
    assert.match(await frameBody(page, 'FCOLUMNS'), /\[ 2 files \]/);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('the pane links the file into the inert upload tree and downloads it under its name', async () => {
    const page = await openFileRoom(browser, server, member);
    const id = Number(sql(server, "SELECT ID_LINK FROM LINK WHERE FILENAME='plan été.txt'"));
    const list = await frameByName(page, 'FLIST');
    await list.evaluate((n) => dispMsg(n), id);
    const bottom = await frameByName(page, 'FBOTTOM');
    const fileLink = bottom.locator('a[href*="plan%20%C3%A9t%C3%A9.txt"]');
    await fileLink.waitFor({ state: 'attached', timeout: 15_000 });
    assert.equal(await fileLink.getAttribute('target'), 'NEW');
    assert.equal(await bottom.locator('a[href^="mailto:member@example.test"]').count(), 1);
    assert.match(await frameBody(page, 'FBOTTOM'), /\[Download file\]/);
    assert.deepEqual(await toolbarButtons(page), ['New File']);   // a member has no Delete

    const stored = await fetch(`${server.url}${await fileLink.getAttribute('href')}`);
    assert.equal(await stored.text(), 'the plan');
    assert.equal(stored.headers.get('x-content-type-options'), 'nosniff');
    assert.match(stored.headers.get('content-security-policy') || '', /sandbox/);

    const download = page.waitForEvent('download', { timeout: 10_000 });
    await bottom.evaluate(() => fdownload());
    assert.equal((await download).suggestedFilename(), 'plan été.txt');

    // A file gone from the folder: the download alerts.
    fs.renameSync(path.join(room, 'plan été.txt'), path.join(room, 'aside.txt'));
    await bottom.evaluate(() => fdownload());
    await waitFor(() => page.dialogs.some((d) => d.startsWith('File not found.')), 'the missing-file alert');
    fs.renameSync(path.join(room, 'aside.txt'), path.join(room, 'plan été.txt'));
    await page.context().close();
  });

  test('sorting, paging and searching a room of more entries than a page', async () => {
    // Two authors, so that the author column has an order of its own; the
    // second one's first visit makes his row.
    assert.equal((await fetch(`${server.url}/forum?ID_FORUM=1`, { headers: { Authorization: authorization(boss) } })).status, 200);
    for (let i = 1; i <= 9; i++) {
      await post(server, i % 3 === 0 ? boss : member,
        { description: `Entry ${String(i).padStart(2, '0')} ${i === 4 ? 'needle' : ''}`, href: `https://example.test/${i}` });
    }
    await post(server, member, { description: 'Carries it in its name', file: { name: 'NEEDLE-notes.txt', content: 'n' } });
    const total = Number(sql(server, 'SELECT COUNT(*) FROM LINK'));
    const page = await openFileRoom(browser, server, member);
    assert.match(await frameBody(page, 'FCOLUMNS'), new RegExp(`\\[ ${total} files \\]`));
    assert.equal((await listedIds(page)).length, PAGE_SIZE);

    // Dates of update in an order of their own (neither the ids' nor the
    // descriptions'), put back after the sorts.
    const keptDates = sql(server, 'SELECT ID_LINK, DATE_UPDATE FROM LINK').split('\n').map((l) => l.split('|'));
    const byId = keptDates.map(([id]) => Number(id)).sort((a, b) => a - b);
    const shuffled = [...byId].sort((a, b) => ((a * 7) % 13) - ((b * 7) % 13) || a - b);
    shuffled.forEach((id, k) => sql(server,
      `UPDATE LINK SET DATE_UPDATE = '2024-01-${String(k + 1).padStart(2, '0')} 10:00:00' WHERE ID_LINK = ${id}`));

    // What each column sorts by, read from the database; the id keeps apart
    // what the column holds alike, in the column's direction.
    const entries = sql(server, `SELECT LINK.ID_LINK, USERS.LASTNAME, USERS.ID_USER, LINK.DATE_UPDATE, LINK.DESCRIPTION
      FROM LINK JOIN ROOM_LINK ON ROOM_LINK.ID_LINK = LINK.ID_LINK JOIN USERS ON USERS.ID_USER = LINK.ID_AUTHOR
      WHERE ROOM_LINK.ID_ROOM = 2`).split('\n').map((line) => {
      const [id, lastName, user, date, ...description] = line.split('|');
      return { id: Number(id), lastName, user: Number(user), date, description: description.join('|') };
    });
    assert.equal(entries.length, total);
    assert.deepEqual([...new Set(entries.map((e) => e.lastName))].sort(), ['boss', 'member']);
    const keys = {
      1: (e) => [e.description, e.id],
      2: (e) => [e.lastName, e.user, e.id],
      3: (e) => [e.date, e.id],
    };
    const expectedOrder = (column, ascending) => {
      const sorted = [...entries].sort((a, b) => {
        const ka = keys[column](a);
        const kb = keys[column](b);
        for (let i = 0; i < ka.length; i++) if (ka[i] !== kb[i]) return ka[i] < kb[i] ? -1 : 1;
        return 0;
      }).map((e) => e.id);
      return ascending ? sorted : sorted.reverse();
    };
    // The whole list, page after page, from the first page a sort shows.
    const pages = Math.ceil(total / PAGE_SIZE);
    const everyPage = async () => {
      const ids = [...await listedIds(page)];
      for (let n = 2; n <= pages; n++) {
        await listReload(page, async () => (await frameByName(page, 'FLIST')).evaluate((p) => ShowPage(p), n));
        ids.push(...await listedIds(page));
      }
      return ids;
    };
    const arrows = async () => (await frameByName(page, 'FCOLUMNS')).evaluate(() =>
      [1, 2, 3].map((k) => document.images[`img${k}`].src.split('/').pop()));

    try {
      // Each column twice: another column starts descending, the sorted
      // one turns.
      for (const column of [1, 2, 3]) {
        for (let click = 0; click < 2; click++) {
          const [tri, sens] = await controller(page, () => [document.Info.TRI.value, document.Info.SENSTRI.value]);
          const ascending = String(tri) === String(column) && String(sens) !== '1';
          const what = `column ${column} ${ascending ? 'ascending' : 'descending'}`;
          await listReload(page, async () =>
            (await frameByName(page, 'FCOLUMNS')).locator(`a[href*="actionTri(${column})"]`).click());
          assert.equal(await controller(page, () => document.Info.SENSTRI.value), ascending ? '1' : '0', what);
          assert.deepEqual(await arrows(), [1, 2, 3].map((k) =>
            (k !== column ? 'null.gif' : ascending ? 'sort_up.gif' : 'sort_down.gif')), what);
          assert.deepEqual(await everyPage(), expectedOrder(column, ascending), what);
          // A sort leaves the headers as they were.
          assert.match(await frameBody(page, 'FCOLUMNS'), new RegExp(`\\[ ${total} files \\]`), what);
        }
      }
    } finally {
      for (const [id, date] of keptDates) {
        sql(server, `UPDATE LINK SET DATE_UPDATE = ${date ? `'${date}'` : 'NULL'} WHERE ID_LINK = ${id}`);
      }
    }

    // Page 2 and the last page through the pager links.
    // The page in effect is the pager's bold number.
    const showPage = async (n) => {
      await (await frameByName(page, 'FLIST')).evaluate((p) => ShowPage(p), n);
      await waitFor(async () => (await frameByName(page, 'FLIST'))
        .evaluate((p) => { const b = document.querySelector('b'); return !!b && b.innerText === String(p); }, n)
        .catch(() => false), `page ${n}`);
    };
    await showPage(2);
    assert.equal((await listedIds(page)).length, PAGE_SIZE);
    await showPage(pages);
    assert.equal((await listedIds(page)).length, total - (pages - 1) * PAGE_SIZE);

    // A search marks a description and a file name; it hides nothing.
    await controller(page, () => { document.FORMMENU.CRITERIA.value = 'needle'; finder(); });
    await waitFor(async () => (await (await frameByName(page, 'FLIST')).locator('strong').count()) > 0, 'the marks');
    const marked = await (await frameByName(page, 'FLIST')).evaluate(() =>
      Array.from(document.querySelectorAll('strong')).map((s) => s.innerText));
    assert.equal((await listedIds(page)).length, PAGE_SIZE);
    assert.ok(marked.length >= 1 && marked.length <= 2, marked.join());
    assert.ok(marked.every((t) => /needle|Carries it/.test(t)), marked.join());
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('hostile descriptions, names and addresses stay text', async () => {
    sql(server, "UPDATE USERS SET FIRSTNAME='<img src=x onerror=window.hit=1>' WHERE USERNAME='member'");
    await post(server, member, { description: '"><script>window.hit=2</script>', href: 'https://example.test/"onmouseover="window.hit=3' });
    const id = Number(sql(server, 'SELECT MAX(ID_LINK) FROM LINK'));
    sql(server, `INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF, DESCRIPTION, DATE_CREATION, DATE_UPDATE) SELECT ${id + 1}, ID_USER, 'javascript:window.hit=4', 'Old stored address', '2024-01-01 10:00:00', '2024-01-01 10:00:00' FROM USERS WHERE USERNAME='member'`);
    sql(server, `INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, ${id + 1})`);
    const page = await openFileRoom(browser, server, member);
    for (const [entry, text] of [[id, '<script>window.hit=2</script>'], [id + 1, 'Old stored address']]) {
      await (await frameByName(page, 'FLIST')).evaluate((n) => dispMsg(n), entry);
      const opened = await waitFor(async () => (await frameByName(page, 'FBOTTOM')).evaluate((t) =>
        (document.body && document.body.innerText.includes(t)
          ? Array.from(document.querySelectorAll('a[target=NEW]')).map((a) => a.protocol) : null), text)
        .catch(() => null), `the pane of ${entry}`);
      assert.ok(opened.every((p) => p === 'https:' || p === 'http:'), opened.join());
      // The pointer over each address the pane links, so that a handler
      // smuggled into one would run.
      for (let k = 0; k < opened.length; k++) {
        await (await frameByName(page, 'FBOTTOM')).locator('a[target=NEW]').nth(k).hover({ timeout: 5000 });
      }
    }
    const bottomText = await frameBody(page, 'FBOTTOM');
    assert.match(bottomText, /javascript:window\.hit=4/);
    const hits = await Promise.all(['FLIST', 'FBOTTOM', 'FCOLUMNS'].map(async (f) =>
      (await frameByName(page, f)).evaluate(() => window.hit || 0)));
    assert.deepEqual(hits, [0, 0, 0]);
    assert.match(await frameBody(page, 'FLIST'), /<img src=x onerror=window.hit=1>/);
    assert.deepEqual(page.scriptErrors, []);
    sql(server, `DELETE FROM LINK WHERE ID_LINK >= ${id}; DELETE FROM ROOM_LINK WHERE ID_LINK >= ${id}`);
    sql(server, "UPDATE USERS SET FIRSTNAME=NULL WHERE USERNAME='member'");
    await page.context().close();
  });

  test('in a moderated forum the moderator is mailed and the moderation page decides', async () => {
    smtpServer();
    const moderator = `moderator-${process.pid}@example.test`;
    sql(server, `UPDATE FORUM SET MODERATOR='${moderator}' WHERE ID_FORUM=1`);
    const answer = await post(server, member, { description: 'Waiting file', file: { name: 'waiting.txt', content: 'w' } });
    const waiting = Number(sql(server, "SELECT ID_LINK FROM LINK WHERE FILENAME='waiting.txt'"));
    await post(server, member, { description: 'Waiting link', href: 'https://example.test/wait' });
    const rejected = Number(sql(server, "SELECT ID_LINK FROM LINK WHERE DESCRIPTION='Waiting link'"));
    assert.equal(sql(server, `SELECT APPROVED FROM LINK WHERE ID_LINK IN (${waiting}, ${rejected})`), 'N\nN');

    assert.match(answer, /<script>alert\('\D/);
    const mails = await waitFor(() => (mailsTo(moderator).length >= 2 ? mailsTo(moderator) : null), 'two mails');
    const text = mails.find((m) => m.includes('Waiting link'));
    const [head, body] = [text.split(/\r?\n\r?\n/)[0], text.split(/\r?\n\r?\n/).slice(1).join('\n\n')];
    assert.match(head, /^Subject: .+: /m);
    assert.match(head, /^From: .*<member@example\.test>/m);
    assert.match(head, new RegExp(`^To: Moderator <${moderator}>`, 'm'));
    const html = decodeQuotedPrintable(body);
    assert.match(head, /Content-Type: text\/html/);
    assert.match(html, new RegExp(`/moderate\\?TYPE=LINK&amp;ID=${rejected}`));
    assert.match(html, /https:\/\/example\.test\/wait/);

    // Hidden from others while it waits, shown to its author in the pane.
    const page = await openFileRoom(browser, server, boss);
    assert.ok(!(await listedIds(page)).includes(waiting));
    await page.context().close();

    const moderation = await openPage(browser, `${server.url}/moderate?TYPE=LINK&ID=${waiting}`,
      { extraHTTPHeaders: { Authorization: authorization(boss) } });
    assert.match(await moderation.locator('body').innerText(), /waiting\.txt/);
    await moderation.locator('#approve').click();
    await moderation.locator('#outcome').waitFor();
    assert.equal(sql(server, `SELECT APPROVED FROM LINK WHERE ID_LINK=${waiting}`), 'Y');
    await moderation.goto(`${server.url}/moderate?TYPE=LINK&ID=${rejected}`);
    await moderation.locator('#reject').click();
    await moderation.locator('#outcome').waitFor();
    assert.equal(sql(server, `SELECT COUNT(*) FROM LINK WHERE ID_LINK=${rejected}`), '0');
    assert.equal(sql(server, `SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK=${rejected}`), '0');
    await moderation.context().close();

    const after = await openFileRoom(browser, server, member);
    assert.ok((await listedIds(after)).includes(waiting));
    await after.context().close();
    sql(server, 'UPDATE FORUM SET MODERATOR=NULL WHERE ID_FORUM=1');
  });

  test('a moderator deletes an entry after the confirmation; a forged delete changes nothing', async () => {
    await post(server, member, { description: 'To delete', file: { name: 'delete-me.txt', content: 'd' } });
    await post(server, member, { description: 'Locked', file: { name: 'locked.txt', content: 'l' } });
    const doomed = Number(sql(server, "SELECT ID_LINK FROM LINK WHERE FILENAME='delete-me.txt'"));
    const locked = Number(sql(server, "SELECT ID_LINK FROM LINK WHERE FILENAME='locked.txt'"));

    // A member's forged delete.
    const forged = await fetch(`${server.url}/forum`, {
      method: 'POST',
      headers: { Authorization: authorization(member), 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `QUERY=FORUM_LINK_DEL&ID_LINK=${doomed}&ID_FORUM=1&ID_ROOM=2`,
    });
    assert.match(await forged.text(), /Cannot delete this file/);
    assert.equal(sql(server, `SELECT COUNT(*) FROM LINK WHERE ID_LINK=${doomed}`), '1');

    const page = await openFileRoom(browser, server, boss);
    const select = async (n) => {
      await (await frameByName(page, 'FLIST')).evaluate((x) => dispMsg(x), n);
      await waitFor(async () => (await toolbarButtons(page)).includes('Delete'), 'Delete in the toolbar');
    };
    await select(doomed);
    await controller(page, () => Supprimer());
    await waitFor(() => sql(server, `SELECT COUNT(*) FROM LINK WHERE ID_LINK=${doomed}`) === '0', 'the deletion');
    assert.ok(page.dialogs.includes('Are you sure you want to delete ?'));
    assert.equal(sql(server, `SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK=${doomed}`), '0');
    assert.ok(!fs.existsSync(path.join(room, 'delete-me.txt')));
    await waitFor(async () => !(await listedIds(page)).includes(doomed), 'the list without it');
    assert.equal(await controller(page, () => document.Info.ID_LINK.value), '0');

    // A file that cannot be deleted keeps its rows and says so.
    const lockedPath = path.join(room, 'locked.txt');
    if (isRoot) spawnSync('chattr', ['+i', lockedPath]); else fs.chmodSync(room, 0o555);
    try {
      await select(locked);
      await controller(page, () => Supprimer());
      await waitFor(() => page.dialogs.includes('Cannot delete this file.'), 'the undeletable alert');
    } finally {
      if (isRoot) spawnSync('chattr', ['-i', lockedPath]); else fs.chmodSync(room, 0o755);
    }
    assert.equal(sql(server, `SELECT COUNT(*) FROM LINK WHERE ID_LINK=${locked}`), '1');
    assert.ok(fs.existsSync(lockedPath));
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });
});
