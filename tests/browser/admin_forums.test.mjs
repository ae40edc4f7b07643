// The administration in Chromium on the shipped site: the login and the
// administrators' list, the forum list with its filters and sorts, making a
// forum whole in one save, rooms in the room window, statuses the forum
// page obeys, deleting a forum with everything in it, the preview window,
// and hostile titles that stay text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, startForumSite } from './harness.mjs';

// The frame whose window has that name. Frames whose document a script has
// rewritten lose their name in the driver's frame list, so each frame's own
// window is asked.
async function frameByName(page, name, { timeout = 10_000 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    for (const frame of page.frames()) {
      try {
        if (frame.name() === name || (await frame.evaluate(() => window.name)) === name) return frame;
      } catch {
        // a frame between two documents
      }
    }
    if (Date.now() > deadline) throw new Error(`no frame named ${name}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function sql(server, statement) {
  const run = spawnSync('sqlite3', [path.join(server.dir, 'forum.db'), statement], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout.trim();
}

function authHeader(user) {
  return `Basic ${Buffer.from(`${user.name}:${user.password}`).toString('base64')}`;
}

async function waitFor(check, what, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch {
      value = undefined;
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function frameText(page, name) {
  const frame = await frameByName(page, name);
  return frame.evaluate(() => (document.body ? document.body.innerText : ''));
}

// The administration open on its forum workspace, its list loaded.
async function openAdmin(browser, server, user) {
  const page = await openPage(browser, null, { extraHTTPHeaders: { Authorization: authHeader(user) } });
  page.dialogs = [];
  page.on('dialog', async (dialog) => {
    page.dialogs.push(dialog.message());
    await dialog.accept();
  });
  await page.goto(`${server.url}/admin`);
  await waitFor(async () => (await frameByName(page, 'FLIST')).locator('form[name=FICHE]').count(), 'the forum list');
  await waitFor(async () => (await frameByName(page, 'FTOOLBAR')).locator('form[name=TOOLBAR]').count(), 'the toolbar');
  return page;
}

async function controller(page, fn, arg) {
  return (await frameByName(page, 'FPARAM')).evaluate(fn, arg);
}

// Runs an action that loads the list again and waits until the new list
// has loaded; its script has then redrawn the headers and the toolbar, or
// left them as they were.
async function listReload(page, action) {
  const list = await frameByName(page, 'FLIST');
  await list.evaluate(() => { window.staleList = true; });
  await action();
  await waitFor(() => list.evaluate(() => !window.staleList && document.readyState === 'complete' && !!document.FICHE),
    'the list to load again');
}

// The ids of the list's rows in their order.
async function listedIds(page) {
  return (await frameByName(page, 'FLIST')).evaluate(() =>
    [...document.querySelectorAll("span[id^='div']")].map((s) => s.id.slice(3)).join(','));
}

// The controller functions that the toolbar's enabled buttons call.
async function toolbarActions(page) {
  return (await frameByName(page, 'FTOOLBAR')).evaluate(() =>
    [...document.querySelectorAll('a[href^="javascript:parent.FPARAM."]')]
      .map((a) => a.getAttribute('href').replace(/^javascript:parent\.FPARAM\.|\(\);$/g, '')));
}

// Selects a forum in the list and waits for its form.
async function selectForum(page, id) {
  // The form in FPROP now is marked, so that only the one the click loads counts.
  await (await frameByName(page, 'FPROP')).evaluate(() => { window.staleForm = true; }).catch(() => {});
  const list = await frameByName(page, 'FLIST');
  await list.locator(`a[href*="dispFiche('${id}')"]`).click();
  await waitFor(async () => {
    const prop = await frameByName(page, 'FPROP');
    return (await prop.evaluate((wanted) => !window.staleForm && document.readyState === 'complete' &&
      !!document.querySelector(`form[name=FORM1] input[name=ID_FORUM][value="${wanted}"]`), String(id)));
  }, `the form of forum ${id}`);
  return frameByName(page, 'FPROP');
}

// Runs an action that opens the room window and gives the window.
async function roomWindow(page, action) {
  const popup = page.context().waitForEvent('page');
  await action();
  const win = await popup;
  await win.locator('form[name=FORM1] input[name=TITLE]').waitFor({ state: 'attached', timeout: 15_000 });
  win.on('dialog', (dialog) => dialog.accept());
  return win;
}

async function postSubject(server, user, forum, room, subject) {
  const form = new FormData();
  for (const [k, v] of Object.entries({ SUBJECT: subject, BODY: 'body', ID_FORUM: String(forum), ID_ROOM: String(room),
    ID_MSG_PARENT: '0', ID_AUTHOR: '0', ACCESSMASK: '0', POPUP: '', TRAITEMENT: 'YES' })) form.append(k, v);
  const answer = await fetch(`${server.url}/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT=YES`, {
    method: 'POST', body: form, headers: { Authorization: authHeader(user), Origin: server.url } });
  return answer.status;
}

async function postFile(server, user, forum, room, name) {
  const form = new FormData();
  for (const [k, v] of Object.entries({ ID_FORUM: String(forum), DESCRIPTION: 'a file', HREF: '', ID_AUTHOR: '0',
    ACCESSMASK: '0', TRAITEMENT: 'YES' })) form.append(k, v);
  form.append('FILENAME', new Blob(['file body']), name);
  const answer = await fetch(`${server.url}/forum?QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=${room}&ID_FORUM=${forum}`, {
    method: 'POST', body: form, headers: { Authorization: authHeader(user), Origin: server.url } });
  return answer.status;
}

describe('administration of forums and rooms', () => {
  let server;
  let browser;
  const admin = { name: 'boss', password: 'boss-pass' };
  const member = { name: 'member', password: 'member-pass' };

  before(async () => {
    server = await startForumSite({
      users: { boss: admin.password, member: member.password },
      config: { protect: '/admin /signin', Administrators: 'boss, other' },
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('only a signed-in administrator reaches the tab bar and the forum list', async () => {
    assert.equal((await fetch(`${server.url}/admin`)).status, 401);
    const refused = await fetch(`${server.url}/admin?QUERY=FORUMADM_LISTE`, { headers: { Authorization: authHeader(member) } });
    assert.equal(refused.status, 403);
    assert.match(await refused.text(), /Only the administrators/);

    const page = await openAdmin(browser, server, admin);
    const tabs = await frameText(page, 'FTAB');
    assert.match(tabs, /Forums/);
    assert.match(tabs, /Templates/);
    assert.match(await frameText(page, 'FLIST'), /Tolva demo forum/);
    assert.match(await frameText(page, 'FCOLUMNS'), /\[ 1 Forum \]/);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('a new forum is whole at once and opens in the forum page', async () => {
    const page = await openAdmin(browser, server, admin);
    await controller(page, () => NewForum());
    const prop = await frameByName(page, 'FPROP');
    await prop.locator('form[name=FORM1] input[name=ID_FORUM][value="-1"]').waitFor({ state: 'attached' });
    await prop.locator('input[name=TITLE]').fill('Second forum');
    await prop.locator('input[name=MODERATOR]').fill('mod@example.org');
    await prop.locator('select[name=ID_TEMPLATE]').selectOption('1');
    await prop.locator('select[name=ID_FORUM_STATUS]').selectOption('2');
    await controller(page, () => SaveForum());
    await waitFor(async () => (await frameText(page, 'FLIST')).includes('Second forum'), 'the new forum listed');
    await waitFor(async () => (await controller(page, () => document.Info.ID_FORUM.value)) === '2', 'the selection');
    const room = sql(server, 'SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 2');
    assert.equal(sql(server, `SELECT TITLE || '/' || ID_TYPE_ROOM FROM ROOM WHERE ID_ROOM = ${room}`), 'Default Room/1');
    assert.ok(fs.existsSync(path.join(server.dir, 'upload', 'Forum2', `Room${room}`)));
    await waitFor(async () => (await frameText(page, 'FPROP')).includes('Default Room'), 'the first room in the form');

    const forum = await openPage(browser, `${server.url}/forum?ID_FORUM=2`, { extraHTTPHeaders: { Authorization: authHeader(member) } });
    await (await frameByName(forum, 'FHEADER')).locator('form[name=NEW_MESSAGE]').waitFor({ state: 'attached', timeout: 15_000 });
    assert.equal(await postSubject(server, member, 2, room, 'First words'), 200);
    assert.equal(sql(server, `SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = ${room}`), '1');
    await forum.context().close();

    // Two saves at once: two forums, two ids, two folders.
    const save = () => fetch(`${server.url}/admin`, {
      method: 'POST',
      headers: { Authorization: authHeader(admin), Origin: server.url, 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'QUERY=FORUMADM_SAVEFORUM&ID_FORUM=-1&TITLE=Twin&ID_FORUM_STATUS=2&ID_TEMPLATE=-1&DEFAULT_ROOM=-1',
    });
    await Promise.all([save(), save()]);
    assert.equal(sql(server, "SELECT COUNT(DISTINCT ID_FORUM) || '/' || COUNT(DISTINCT DEFAULT_ROOM) FROM FORUM WHERE TITLE = 'Twin'"), '2/2');
    for (const id of sql(server, "SELECT ID_FORUM FROM FORUM WHERE TITLE = 'Twin'").split('\n')) {
      assert.ok(fs.existsSync(path.join(server.dir, 'upload', `Forum${id}`)), `folder of forum ${id}`);
    }
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('the list filters by text and status and sorts by each column', async () => {
    const page = await openAdmin(browser, server, admin);
    const search = await frameByName(page, 'FSEARCH');
    await search.locator('input[name=CRITERE]').fill('demo');
    await search.locator('input[name=CRITERE]').press('Enter');
    await waitFor(async () => !(await frameText(page, 'FLIST')).includes('Twin'), 'the title filter');
    assert.match(await frameText(page, 'FLIST'), /Tolva demo forum/);
    await search.locator('input[name=CRITERE]').fill('');
    await search.locator('select[name=ID_FORUM_STATUS]').selectOption('1');
    await waitFor(async () => (await frameText(page, 'FLIST')).includes('No entry to show.'), 'the status filter');
    await search.locator('select[name=ID_FORUM_STATUS]').selectOption('-1');
    await waitFor(async () => (await frameText(page, 'FLIST')).includes('Twin'), 'all statuses');

    // Three forums whose titles, dates and statuses each sort them in
    // another order, so that every column and direction has its own.
    sql(server, `INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DATE_CREATION) VALUES (71, 'Sortable a', 4, '2024-02-01');
      INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DATE_CREATION) VALUES (72, 'Sortable c', 3, '2024-01-01');
      INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DATE_CREATION) VALUES (73, 'Sortable b', 2, '2024-03-01');`);
    // A text and a status typed into the bar, sent with Enter.
    const filterBy = (text, status) => listReload(page, async () => {
      await search.evaluate((v) => { document.FILTRE.ID_FORUM_STATUS.value = v; }, status);
      await search.locator('input[name=CRITERE]').fill(text);
      await search.locator('input[name=CRITERE]').press('Enter');
    });
    try {
      await filterBy('Sortable', '-1');
      assert.equal(await listedIds(page), '71,73,72');
      assert.match(await frameText(page, 'FCOLUMNS'), /\[ 3 Forums \]/);

      const arrow = async (k) => (await frameByName(page, 'FCOLUMNS')).evaluate((n) => document.images[`img${n}`].src, k);
      assert.match(await arrow(1), /sort_up\.gif$/);
      // Column 1 is sorted ascending at first, so its first click turns it.
      const steps = [
        [1, 'down', '72,73,71'], [1, 'up', '71,73,72'],
        [2, 'down', '73,71,72'], [2, 'up', '72,71,73'],
        [3, 'down', '73,72,71'], [3, 'up', '71,72,73'],
      ];
      for (const [column, direction, expected] of steps) {
        await listReload(page, async () =>
          (await frameByName(page, 'FCOLUMNS')).locator(`a[href*="actionTri(${column})"]`).click());
        assert.equal(await listedIds(page), expected, `column ${column} ${direction}`);
        assert.match(await arrow(column), new RegExp(`sort_${direction}\\.gif$`));
        for (const other of [1, 2, 3].filter((k) => k !== column)) assert.match(await arrow(other), /null\.gif$/);
        // A sort leaves the headers and the toolbar as they were.
        assert.match(await frameText(page, 'FCOLUMNS'), /\[ 3 Forums \]/);
      }

      // After a sort, each way of filtering redraws the count and the
      // toolbar: the forum chosen before is no longer selected.
      const ways = [
        ['Enter in the title box', '71', async () => {
          await search.locator('input[name=CRITERE]').fill('Sortable a');
          await search.locator('input[name=CRITERE]').press('Enter');
        }],
        ['the status select', '72', () => search.locator('select[name=ID_FORUM_STATUS]').selectOption('3')],
        ['the search button', '73', async () => {
          await search.locator('input[name=CRITERE]').fill('Sortable b');
          await search.locator(`a[href="javascript:refresh();document.FILTRE.submit();"]`).click();
        }],
      ];
      for (const [way, shown, filter] of ways) {
        await filterBy('Sortable', '-1');
        assert.match(await frameText(page, 'FCOLUMNS'), /\[ 3 Forums \]/, way);
        await selectForum(page, shown === '71' ? 72 : 71);
        await waitFor(async () => (await toolbarActions(page)).includes('DelForum'), 'the toolbar of a chosen forum');
        await listReload(page, async () =>
          (await frameByName(page, 'FCOLUMNS')).locator('a[href*="actionTri(2)"]').click());
        assert.ok((await toolbarActions(page)).includes('DelForum'), way);
        await listReload(page, filter);
        assert.equal(await listedIds(page), shown, way);
        assert.match(await frameText(page, 'FCOLUMNS'), /\[ 1 Forum \]/, way);
        assert.deepEqual(await toolbarActions(page), ['NewForum'], way);
        assert.equal(await controller(page, () => document.Info.ID_FORUM.value), '', way);
      }
    } finally {
      sql(server, 'DELETE FROM FORUM WHERE ID_FORUM IN (71, 72, 73)');
    }
    await filterBy('', '-1');
    await selectForum(page, 1);
    assert.match(await frameText(page, 'FPROP'), /General discussion/);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('rooms are added, retitled and deleted in the room window', async () => {
    const page = await openAdmin(browser, server, admin);
    await selectForum(page, 2);
    const before = Number(sql(server, 'SELECT MAX(ID_ROOM) FROM ROOM'));
    let win = await roomWindow(page, () => controller(page, () => NewDiscRoom()));
    await win.locator('input[name=TITLE]').fill('Talk room');
    await Promise.all([win.waitForEvent('close'), win.locator('input[name=BUT_UPDATE]').click()]);
    win = await roomWindow(page, () => controller(page, () => NewFileRoom()));
    assert.match(await win.locator('body').innerText(), /Files Room/);
    await win.locator('input[name=TITLE]').fill('File room');
    await Promise.all([win.waitForEvent('close'), win.locator('input[name=BUT_UPDATE]').click()]);
    await waitFor(async () => (await frameText(page, 'FPROP')).includes('File room'), 'both rooms in the form');
    const disc = before + 1;
    const files = before + 2;
    for (const id of [disc, files]) assert.ok(fs.existsSync(path.join(server.dir, 'upload', 'Forum2', `Room${id}`)));
    assert.equal(sql(server, `SELECT ID_TYPE_ROOM FROM ROOM WHERE ID_ROOM = ${files}`), '2');
    // Both work in the forum page at once: a file goes into the file room's folder.
    assert.equal(await postFile(server, member, 2, files, 'notes.txt'), 200);
    assert.equal(sql(server, `SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = ${files}`), '1');
    assert.ok(fs.existsSync(path.join(server.dir, 'upload', 'Forum2', `Room${files}`, 'notes.txt')));

    const prop = await frameByName(page, 'FPROP');
    win = await roomWindow(page, () => prop.locator(`a[href*="openRoom(2,${disc})"]`).click());
    await win.locator('input[name=TITLE]').fill('Talk room renamed');
    await Promise.all([win.waitForEvent('close'), win.locator('input[name=BUT_UPDATE]').click()]);
    await waitFor(async () => (await frameText(page, 'FPROP')).includes('Talk room renamed'), 'the new title');

    // Deleting the default room moves the default to a remaining room.
    const first = sql(server, 'SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 2');
    assert.equal(await postSubject(server, member, 2, first, 'Soon gone'), 200);
    assert.equal(sql(server, "SELECT COUNT(*) FROM MESSAGE WHERE SUBJECT = 'Soon gone'"), '1');
    fs.writeFileSync(path.join(server.dir, 'upload', 'Forum2', `Room${first}`, 'kept.txt'), 'a file');
    const prop2 = await frameByName(page, 'FPROP');
    win = await roomWindow(page, () => prop2.locator(`a[href*="openRoom(2,${first})"]`).click());
    await Promise.all([win.waitForEvent('close'), win.locator('input[name=DELETE]').click()]);
    await waitFor(async () => !(await frameText(page, 'FPROP')).includes('Default Room'), 'the room gone from the form');
    assert.equal(sql(server, `SELECT COUNT(*) FROM ROOM WHERE ID_ROOM = ${first}`), '0');
    assert.ok(!fs.existsSync(path.join(server.dir, 'upload', 'Forum2', `Room${first}`)));
    assert.notEqual(sql(server, 'SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 2'), first);
    assert.equal(sql(server, "SELECT COUNT(*) FROM MESSAGE WHERE SUBJECT IN ('Soon gone', 'First words')"), '0');
    assert.equal(sql(server, `SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = ${first}`), '0');
    assert.equal(await postSubject(server, member, 2, disc, 'Still here'), 200);
    assert.equal(sql(server, `SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = ${disc}`), '1');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('statuses the forum page obeys, and the close date', async () => {
    const page = await openAdmin(browser, server, admin);
    const setStatus = async (status) => {
      const prop = await selectForum(page, 1);
      await prop.locator('select[name=ID_FORUM_STATUS]').selectOption(String(status));
      await controller(page, () => SaveForum());
      await waitFor(() => sql(server, 'SELECT ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM = 1') === String(status), `status ${status}`);
      await waitFor(async () => (await frameByName(page, 'FPROP')).locator('form[name=FORM1]').count(), 'the form again');
    };
    await setStatus(1);
    const refused = await fetch(`${server.url}/forum?ID_FORUM=1`);
    assert.match(await refused.text(), /This forum is inactive/);
    await setStatus(3);
    assert.equal(await postSubject(server, member, 1, 1, 'Not now'), 200);
    assert.equal(sql(server, "SELECT COUNT(*) FROM MESSAGE WHERE SUBJECT = 'Not now'"), '0');
    await setStatus(4);
    assert.equal(sql(server, 'SELECT DATE(DATE_CLOSE) = DATE(\'now\', \'localtime\') FROM FORUM WHERE ID_FORUM = 1'), '1');
    await setStatus(2);
    assert.equal(sql(server, 'SELECT DATE_CLOSE IS NULL FROM FORUM WHERE ID_FORUM = 1'), '1');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('deleting a forum removes all it holds and leaves another alike', async () => {
    // Two forums of one shape: a thread with a reply and an attachment, a
    // file and a link in a file room.
    for (const [forum, base] of [[50, 500], [60, 600]]) {
      sql(server, `INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM, DATE_CREATION) VALUES (${forum}, 'Shape ${forum}', 2, ${base}, '2024-05-01');
        INSERT INTO ROOM VALUES (${base}, 'Talk', 1, NULL); INSERT INTO ROOM VALUES (${base + 1}, 'Files', 2, NULL);
        INSERT INTO FORUM_ROOM VALUES (${forum}, ${base}); INSERT INTO FORUM_ROOM VALUES (${forum}, ${base + 1});
        INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (${base}, ${base}, 1, 't');
        INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (${base + 1}, ${base}, ${base}, 1, 'r');
        INSERT INTO ROOM_MESSAGE VALUES (${base}, ${base}); INSERT INTO ROOM_MESSAGE VALUES (${base}, ${base + 1});
        INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (${base}, 1, 'a.txt'); INSERT INTO MESSAGE_LINK VALUES (${base + 1}, ${base});
        INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (${base + 1}, 1, 'f.txt');
        INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF) VALUES (${base + 2}, 1, 'http://example.org/');
        INSERT INTO ROOM_LINK VALUES (${base + 1}, ${base + 1}); INSERT INTO ROOM_LINK VALUES (${base + 1}, ${base + 2});`);
      for (const room of [base, base + 1]) {
        fs.mkdirSync(path.join(server.dir, 'upload', `Forum${forum}`, `Room${room}`), { recursive: true });
      }
      fs.writeFileSync(path.join(server.dir, 'upload', `Forum${forum}`, `Room${base + 1}`, 'f.txt'), 'file');
    }
    const rows = (forum, base) => sql(server, `SELECT
      (SELECT COUNT(*) FROM FORUM WHERE ID_FORUM = ${forum}) + (SELECT COUNT(*) FROM FORUM_ROOM WHERE ID_FORUM = ${forum}) +
      (SELECT COUNT(*) FROM ROOM WHERE ID_ROOM IN (${base}, ${base + 1})) + (SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (${base}, ${base + 1})) +
      (SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = ${base}) + (SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_LINK = ${base}) +
      (SELECT COUNT(*) FROM LINK WHERE ID_LINK BETWEEN ${base} AND ${base + 2}) + (SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = ${base + 1}) +
      (SELECT COUNT(*) FROM ROOM_COUNT WHERE ID_ROOM IN (${base}, ${base + 1}))`);
    const untouched = rows(60, 600);

    const page = await openAdmin(browser, server, admin);
    await selectForum(page, 50);
    await controller(page, () => DelForum());
    await waitFor(() => rows(50, 500) === '0', 'the forum deleted');
    assert.ok(page.dialogs.some((d) => d.includes('Are you sure') && d.includes('Shape 50')), page.dialogs.join('|'));
    assert.equal(rows(60, 600), untouched);
    assert.ok(!fs.existsSync(path.join(server.dir, 'upload', 'Forum50')));
    assert.ok(fs.existsSync(path.join(server.dir, 'upload', 'Forum60', 'Room601', 'f.txt')));
    await waitFor(async () => !(await frameText(page, 'FLIST')).includes('Shape 50'), 'the list without it');
    assert.equal(await controller(page, () => document.Info.ID_FORUM.value), '');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('the preview opens the forum page in its own window', async () => {
    const page = await openAdmin(browser, server, admin);
    await selectForum(page, 1);
    const popup = page.context().waitForEvent('page');
    await controller(page, () => PreviewForum());
    const win = await popup;
    await win.waitForURL(/\/forum\?ID_FORUM=1$/, { timeout: 15_000 });
    assert.equal(await win.evaluate(() => window.name), '123456789');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('hostile titles, addresses and filter texts stay text in every frame', async () => {
    const hostile = `<img src=x onerror="top.pwned=1">'"`;
    const quoted = hostile.replaceAll("'", "''");
    sql(server, `UPDATE FORUM SET TITLE = '${quoted}', MODERATOR = '${quoted}' WHERE ID_FORUM = 60;
      UPDATE ROOM SET TITLE = '${quoted}' WHERE ID_ROOM = 600`);
    const page = await openAdmin(browser, server, admin);
    const search = await frameByName(page, 'FSEARCH');
    await search.locator('input[name=CRITERE]').fill(hostile);
    await search.locator('input[name=CRITERE]').press('Enter');
    await waitFor(async () => (await frameText(page, 'FLIST')).includes('<img src=x'), 'the hostile title as text');
    await search.locator('input[name=CRITERE]').fill('');
    await search.locator('input[name=CRITERE]').press('Enter');
    const prop = await selectForum(page, 60);
    assert.equal(await prop.locator('input[name=TITLE]').inputValue(), hostile);
    assert.equal(await prop.locator('input[name=MODERATOR]').inputValue(), hostile);
    assert.match(await frameText(page, 'FPROP'), /<img src=x/);
    const win = await roomWindow(page, () => prop.locator('a[href*="openRoom(60,600)"]').click());
    assert.equal(await win.locator('input[name=TITLE]').inputValue(), hostile);
    await win.close();
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });
});
