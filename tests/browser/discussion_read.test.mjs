// Reading a discussion room in Chromium on the shipped site: a member sorts
// the list by subject twice, pages, searches, expands a thread and reads a
// reply in the pane; hostile subjects and names stay text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { frameByName, launchBrowser, openPage, recountSite, startForumSite } from './harness.mjs';

function sql(file, text) {
  const result = spawnSync('sqlite3', ['-batch', '-bail', file], { input: text, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`sqlite3 failed: ${result.stderr}`);
}

const q = (text) => `'${text.replaceAll("'", "''")}'`;

// 25 threads in room 1: "Topic 101" .. "Topic 125" one hour apart, but 113,
// whose subject and author are hostile; thread 125 has a reply with a reply.
function roomRows() {
  const lines = ['DELETE FROM ROOM_MESSAGE;', 'DELETE FROM MESSAGE;'];
  lines.push(`INSERT INTO USERS (ID_USER, USERNAME, LASTNAME, FIRSTNAME, EMAIL) VALUES (3, 'hostile', ${q('<b>Evil</b>')}, ${q("<script>alert('x')</script>")}, ${q("e@x.org'onmouseover='alert(3)")});`);
  const add = (id, parent, root, author, subject, body, hour) => {
    const date = `2024-04-01 ${String(hour).padStart(2, '0')}:15:00`;
    lines.push(`INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, DATE_CREATION, NOTIFICATION, APPROVED) VALUES (${id}, ${parent ?? 'NULL'}, ${root}, ${author}, ${q(subject)}, ${q(body)}, '${date}', 'N', NULL);`);
    lines.push(`INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, ${id});`);
  };
  for (let id = 101; id <= 125; id += 1) {
    const hostile = id === 113;
    const subject = hostile ? '<img src=x onerror=alert(1)>' : `Topic ${id}${id === 105 ? ' zebra' : ''}`;
    add(id, null, id, hostile ? 3 : 1, subject, hostile ? '<script>alert(4)</script>' : `Body of ${id}`, id - 101);
  }
  add(201, 125, 125, 1, 'Re: Topic 125', 'First reply', 23);
  add(202, 201, 125, 1, 'Re: Re: Topic 125', 'a zebra here', 23);
  return lines.join('\n');
}

describe('discussion room reading', () => {
  let server;
  let browser;
  const member = { name: 'member', password: 'member-pass' };

  before(async () => {
    server = await startForumSite({ users: { member: member.password }, config: { MaxMsgDisp: '10' } });
    sql(path.join(server.dir, 'forum.db'), roomRows());
    recountSite(server);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // The ids of the list's rows, once a list answering the predicate is there.
  async function listRows(page, until, what) {
    const list = await frameByName(page, 'FLIST');
    const deadline = Date.now() + 15_000;
    for (;;) {
      let rows = [];
      try {
        rows = await list.evaluate(() => [...document.querySelectorAll('span[id^=div]')].map((s) => Number(s.id.slice(3))));
      } catch {
        // the frame is between two documents
      }
      if (until(rows)) return rows;
      if (Date.now() > deadline) throw new Error(`list never showed ${what}; last rows ${JSON.stringify(rows)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async function sortIcons(page) {
    const columns = await frameByName(page, 'FCOLUMNS');
    return columns.evaluate(() => [1, 2, 3].map((n) => document.images[`img${n}`].src.split('/').pop()));
  }

  // The list draws its rows before it calls the controller back to redraw
  // the headers, so the arrows are read until they show what is expected,
  // and then once more for the assertion's own answer.
  async function expectIcons(page, expected, what) {
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline) {
      try {
        if (JSON.stringify(await sortIcons(page)) === JSON.stringify(expected)) return;
      } catch {
        // the headers' frame is between two documents
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(await sortIcons(page), expected, what);
  }

  test('sort, page, search, expand and read', async () => {
    const auth = Buffer.from(`${member.name}:${member.password}`).toString('base64');
    const page = await openPage(browser, null, { extraHTTPHeaders: { Authorization: `Basic ${auth}` } });
    const dialogs = [];
    page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
    try {
      await page.goto(`${server.url}/forum?ID_FORUM=1`);
      // Newest first, ten to a page.
      let rows = await listRows(page, (r) => r.length === 10, 'the first page');
      assert.deepEqual(rows, [125, 124, 123, 122, 121, 120, 119, 118, 117, 116]);
      const columns = await frameByName(page, 'FCOLUMNS');
      await columns.locator('text=[ 25 subjects, 2 answers ]').waitFor({ timeout: 10_000 });
      await expectIcons(page, ['null.gif', 'null.gif', 'sort_down.gif']);

      // Subject, a new column: descending; the arrow moves to it.
      await columns.locator('a[href*="actionTri(1)"]').first().click();
      rows = await listRows(page, (r) => r[0] === 125 && r[1] === 124 && r.length === 10, 'subjects descending');
      await expectIcons(page, ['sort_down.gif', 'null.gif', 'null.gif']);
      // The same column again: the direction flips.
      await columns.locator('a[href*="actionTri(1)"]').first().click();
      rows = await listRows(page, (r) => r[0] === 113, 'subjects ascending');
      assert.deepEqual(rows, [113, 101, 102, 103, 104, 105, 106, 107, 108, 109]);
      await expectIcons(page, ['sort_up.gif', 'null.gif', 'null.gif']);

      // Page 3 of 3 keeps the order.
      let list = await frameByName(page, 'FLIST');
      await list.locator('a[href="JavaScript:page(3);"]').first().click();
      rows = await listRows(page, (r) => r.length === 5, 'page 3');
      assert.deepEqual(rows, [121, 122, 123, 124, 125]);
      list = await frameByName(page, 'FLIST');
      assert.equal(await list.locator('b', { hasText: /^3$/ }).count(), 1);

      // The author and the date columns, each both ways, on the first page
      // and, where that page alone cannot tell them apart, on the last.
      const range = (from, to) => Array.from({ length: Math.abs(to - from) + 1 }, (_, k) => (from < to ? from + k : from - k));
      const same = (expected) => (r) => JSON.stringify(r) === JSON.stringify(expected);
      const steps = [
        { column: 2, icons: ['null.gif', 'sort_down.gif', 'null.gif'], first: range(125, 116), last: [104, 103, 102, 101, 113] },
        { column: 2, icons: ['null.gif', 'sort_up.gif', 'null.gif'], first: [113, ...range(101, 109)] },
        { column: 3, icons: ['null.gif', 'null.gif', 'sort_down.gif'], first: range(125, 116), last: range(105, 101) },
        { column: 3, icons: ['null.gif', 'null.gif', 'sort_up.gif'], first: range(101, 110) },
      ];
      for (const { column, icons, first, last } of steps) {
        const what = `column ${column} ${icons[column - 1]}`;
        // The page in effect before the click is never the one expected after it.
        await columns.locator(`a[href*="actionTri(${column})"]`).first().click();
        await listRows(page, same(first), `${what}, first page`);
        await expectIcons(page, icons, what);
        if (last) {
          list = await frameByName(page, 'FLIST');
          await list.locator('a[href="JavaScript:page(3);"]').first().click();
          await listRows(page, same(last), `${what}, last page`);
        }
      }

      // A search lists the matching threads, opened, and marks the matches.
      const param = await frameByName(page, 'FPARAM');
      await param.locator('input[type=text][name=CRITERIA]').fill('zebra');
      await param.locator('a[href="javascript:finder();"]').click();
      rows = await listRows(page, (r) => r.length === 4, 'the search');
      assert.deepEqual(rows, [125, 201, 202, 105]);
      list = await frameByName(page, 'FLIST');
      const marked = await list.evaluate(() => [...document.querySelectorAll('span[id^=div]')]
        .filter((s) => s.querySelector('font b')).map((s) => Number(s.id.slice(3))));
      assert.deepEqual(marked, [202, 105]);
      await columns.locator('text=[ 2 subjects, 1 answer ]').waitFor({ timeout: 10_000 });

      // Back to the whole room, then open thread 125 by its icon.
      await param.locator('input[type=text][name=CRITERIA]').fill('');
      await param.locator('a[href="javascript:finder();"]').click();
      rows = await listRows(page, (r) => r.length === 10 && r[0] === 125 && r[1] === 124, 'the whole room');
      list = await frameByName(page, 'FLIST');
      await list.locator('img[name=IMG125]').click();
      rows = await listRows(page, (r) => r.length === 12, 'thread 125 opened');
      assert.deepEqual(rows.slice(0, 4), [125, 201, 202, 124]);
      // The links name the page's expansion text, written once; a collapse
      // hands it on without the thread's first group only.
      list = await frameByName(page, 'FLIST');
      assert.equal(await list.evaluate(() => strExpansion), 'A125A');
      assert.equal(await list.evaluate(() => WithoutGroup('A125AA7AA125A', 125)), 'A7AA125A');

      // A click on the reply reads it in the pane.
      list = await frameByName(page, 'FLIST');
      await list.locator('#div202').click();
      const bottom = await frameByName(page, 'FBOTTOM');
      await bottom.locator('text=a zebra here').waitFor({ timeout: 10_000 });
      const pane = await bottom.evaluate(() => document.body.innerText);
      assert.match(pane, /Author :\s+Demo\s+Member/);
      assert.match(pane, /Date :\s+04\/01\/2024 23:15:00/);
      assert.match(pane, /Subject :\s+Re: Re: Topic 125/);
      assert.equal(await list.evaluate(() => document.getElementById('div202').className), 'ms');
      assert.equal(await param.evaluate(() => document.Info.ID_MSG_PARENT.value), '202');
      // Its icon again closes the thread.
      await list.locator('img[name=IMG125]').click();
      rows = await listRows(page, (r) => r.length === 10 && r[1] === 124, 'thread 125 closed');
      list = await frameByName(page, 'FLIST');
      assert.equal(await list.evaluate(() => document.SHOW_MESSAGES.LISTEEXP.value), '');

      // Hostile subject and names are text, in the list and in the pane.
      await columns.locator('a[href*="actionTri(1)"]').first().click();
      await columns.locator('a[href*="actionTri(1)"]').first().click();
      rows = await listRows(page, (r) => r[0] === 113, 'the hostile thread');
      list = await frameByName(page, 'FLIST');
      assert.equal(await list.locator('#div113').textContent(), '<img src=x onerror=alert(1)>');
      const authorText = await list.evaluate(() => document.getElementById('div113').closest('tr').cells[1].textContent);
      assert.equal(authorText, "<script>alert('x')</script> <b>Evil</b>");
      assert.equal(await list.locator('img[src="x"]').count(), 0);
      await list.locator('#div113').click();
      await bottom.locator('text=<script>alert(4)</script>').waitFor({ timeout: 10_000 });
      assert.equal(await bottom.locator('script', { hasText: 'alert' }).count(), 0);
      await bottom.locator('a[href^="mailto:"]').hover();
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(dialogs, []);
    } finally {
      await page.context().close();
    }
  });
});
