// The shipped forum page in Chromium: the main frameset opens, the parameter
// frame asks for the room selection, and every frame holds an HTML document
// (a frame that starts on an image could not be written into by script).
// The page's settings are checked over plain HTTP for a guest, a member and
// a moderator.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { frameByName, launchBrowser, openPage, roomSettled, startForumSite } from './harness.mjs';

const FRAMES = ['RBORDER', 'FHEADER', 'FPARAM', 'FCOLUMNS', 'FLIST', 'MBORDER', 'FBOTTOM', 'LBORDER', 'BBORDER'];

describe('forum frameset', () => {
  let server;
  let browser;

  before(async () => {
    server = await startForumSite({
      users: { member: 'member-pass', boss: 'boss-pass' },
      config: { Moderators: 'someone, boss', ModeratorMask: '268435456' },
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('every frame is an HTML document and the room selection is requested', async () => {
    const page = await openPage(browser, null);
    const roomSelections = [];
    page.on('response', async (response) => {
      const url = new URL(response.url());
      if (url.searchParams.get('QUERY') === 'SET_ROOM') {
        roomSelections.push({ url, status: response.status(), body: await response.text().catch(() => '') });
      }
    });
    await page.goto(`${server.url}/forum?ID_FORUM=1`);
    assert.equal(await page.title(), 'Tolva demo forum');

    // The parameter frame goes on from the room selection to the room's
    // controller, which fills the toolbar, headers and list by script: read
    // the frames once that has settled, not while one is being replaced.
    const param = await frameByName(page, 'FPARAM');
    await param.waitForURL(/QUERY=FORUM_MSG_PARAM/);
    await roomSettled(page);
    for (const name of FRAMES) {
      const frame = await frameByName(page, name);
      await frame.waitForLoadState('load');
      const kind = await frame.evaluate(() => ({ type: document.contentType, images: document.images.length }));
      assert.equal(kind.type, 'text/html', `${name} holds ${kind.type}`);
    }

    const deadline = Date.now() + 10_000;
    while (roomSelections.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(roomSelections.length, 1, 'one room selection');
    const [selection] = roomSelections;
    assert.equal(selection.status, 200);
    assert.equal(selection.url.pathname, '/forum');
    assert.equal(selection.url.searchParams.get('FORUM'), '1');
    assert.equal(selection.url.searchParams.get('ACCESSMASK'), '-2147483648');
    assert.equal(selection.url.searchParams.get('ID_AUTHOR'), '-1');
    assert.equal(selection.url.searchParams.get('TITRE'), 'Tolva demo forum');
    // The demo forum opens its discussion room.
    assert.match(selection.body, /<input type=hidden name=ID_ROOM value='1'>/);
    assert.match(selection.body, /<input type=hidden name=QUERY value='FORUM_MSG_PARAM'>/);

    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  const basic = (user, password) => ({ Authorization: `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}` });

  for (const [who, headers, mask, author] of [
    ['a guest', {}, '-2147483648', '-1'],
    ['a member', basic('member', 'member-pass'), '0', null],
    ['a listed moderator', basic('boss', 'boss-pass'), '268435456', null],
  ]) {
    test(`the page sets the access mask of ${who}`, async () => {
      const answer = await fetch(`${server.url}/forum?ID_FORUM=1`, { headers });
      assert.equal(answer.status, 200);
      const body = await answer.text();
      const match = /<FRAME NAME=FPARAM SRC='([^']*)'/.exec(body);
      assert.ok(match, body);
      const address = new URL(match[1].replaceAll('&amp;', '&'), server.url);
      assert.equal(address.searchParams.get('ACCESSMASK'), mask);
      if (author) assert.equal(address.searchParams.get('ID_AUTHOR'), author);
      else assert.ok(Number(address.searchParams.get('ID_AUTHOR')) > 1, 'a users row of its own');
    });
  }

  test('a forum number that is not one gets the forum\'s own error page', async () => {
    for (const query of ['ID_FORUM=abc', '', 'ID_FORUM=99']) {
      const answer = await fetch(`${server.url}/forum?${query}`);
      assert.equal(answer.status, 200);
      assert.match(await answer.text(), /Open Forum Error : ID Forum cannot be empty!/);
    }
  });

  test('sign-in goes back only to a path of this site', async () => {
    const cases = [
      ['/forum?ID_FORUM=1', '/forum?ID_FORUM=1'],
      ['//evil.example/x', '/forum?ID_FORUM=1'],
      ['/\\evil.example', '/forum?ID_FORUM=1'],
      ['https://evil.example/', '/forum?ID_FORUM=1'],
      ['javascript:alert(1)', '/forum?ID_FORUM=1'],
    ];
    for (const [back, expected] of cases) {
      const answer = await fetch(`${server.url}/signin?back=${encodeURIComponent(back)}`, {
        headers: basic('member', 'member-pass'),
        redirect: 'manual',
      });
      assert.ok(answer.status >= 300 && answer.status < 400, `${back}: ${answer.status}`);
      const location = new URL(answer.headers.get('location'), server.url);
      assert.equal(location.origin, server.url, back);
      assert.equal(location.pathname + location.search, expected, back);
    }
    const refused = await fetch(`${server.url}/signin?back=/forum`, { redirect: 'manual' });
    assert.equal(refused.status, 401);
  });
});
