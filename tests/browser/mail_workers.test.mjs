// Only the requests that may send mail wait for the mail workers: while more
// moderated posts than there are mail workers hang on a mail server that
// accepts and never answers, the list and pane POSTs, the administration and
// a guest opening the forum in Chromium are all answered, and each post
// still tells its poster that the mail failed. The shipped site.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { frameByName, launchBrowser, openPage, siteSql, startForumSite, waitFor } from './harness.mjs';

const WORKERS = 2;
const MAIL_WORKERS = 2;
// Long enough that every check below is done while the first posts still
// wait; a page queued behind them would be answered only after it.
const MAIL_TIMEOUT = 10;

describe('pages beside posts that wait on a silent mail server', () => {
  let server;
  let smtp;
  let browser;
  const held = [];
  const member = { name: 'member', password: 'member-pass' };
  const admin = { name: 'admin', password: 'admin-pass' };
  const basic = (user) => `Basic ${Buffer.from(`${user.name}:${user.password}`).toString('base64')}`;

  before(async () => {
    smtp = net.createServer((socket) => { held.push(socket); socket.on('error', () => {}); });
    await new Promise((resolve) => smtp.listen(0, '127.0.0.1', resolve));
    server = await startForumSite({
      users: { [member.name]: member.password, [admin.name]: admin.password },
      config: {
        workers: WORKERS,
        mail_workers: MAIL_WORKERS,
        MailServerAddress: `127.0.0.1:${smtp.address().port}`,
        MailServerTimeOut: String(MAIL_TIMEOUT),
        Administrators: admin.name,
        protect: '/signin /admin',
      },
    });
    siteSql(server, "UPDATE FORUM SET MODERATOR='moderator@example.test' WHERE ID_FORUM=1");
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    for (const socket of held) socket.destroy();
    await new Promise((resolve) => smtp?.close(resolve));
    await server?.stop();
  });

  test('lists, panes, the administration and the forum in Chromium answer meanwhile', async () => {
    const post = (n) => {
      const form = new FormData();
      for (const [name, value] of Object.entries({
        SUBJECT: `Waiting post ${n}`, BODY: `Body ${n}`, NOTIFY: '', ID_MSG_ROOT: '-1', TRAITEMENT: 'YES',
        ACCESSMASK: '0', POPUP: '', ID_MSG_PARENT: '', ID_FORUM: '1', ID_ROOM: '1', ID_AUTHOR: '0',
      })) form.append(name, value);
      form.append('FILENAME', new Blob([]), '');
      return fetch(`${server.url}/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT=YES`, {
        method: 'POST', body: form, headers: { Authorization: basic(member) },
      }).then(async (r) => ({ status: r.status, body: await r.text() }));
    };
    // More posts than there are mail workers: some talk to the mail server,
    // the others wait for a mail worker.
    const count = MAIL_WORKERS + 2;
    let finished = 0;
    const posts = [];
    for (let n = 0; n < count; n += 1) posts.push(post(n).finally(() => { finished += 1; }));
    await waitFor(() => held.length >= MAIL_WORKERS, 'the posts to reach the mail server');

    const form = (fields) => ({
      method: 'POST',
      headers: { Authorization: basic(member), 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(fields).toString(),
    });
    const list = await fetch(`${server.url}/forum?QUERY=FORUM_MSG_LIST`,
      form({ ID_FORUM: '1', ID_ROOM: '1' }));
    assert.equal(list.status, 200);
    assert.match(await list.text(), /Welcome to the forum/);
    const pane = await fetch(`${server.url}/forum?QUERY=FORUM_MSG_DISPLAY`,
      form({ ID_FORUM: '1', ID_ROOM: '1', ID_MESSAGE: '1' }));
    assert.equal(pane.status, 200);
    assert.match(await pane.text(), /Welcome to the forum/);
    const adminPage = await fetch(`${server.url}/admin`, { headers: { Authorization: basic(admin) } });
    assert.equal(adminPage.status, 200);
    await adminPage.text();
    const adminPost = await fetch(`${server.url}/admin`, {
      method: 'POST',
      headers: { Authorization: basic(admin), 'Content-Type': 'application/x-www-form-urlencoded' },
      body: '',
    });
    assert.equal(adminPost.status, 200);
    await adminPost.text();
    assert.equal(finished, 0, 'the pages were answered while every post still waited');

    // A guest opens the forum: the list's first load is a POST.
    const page = await openPage(browser, `${server.url}/forum?ID_FORUM=1`);
    try {
      await waitFor(async () => (await frameByName(page, 'FLIST')).evaluate(
        () => document.body !== null && document.body.innerText.includes('Welcome to the forum')),
      'the list in Chromium', (MAIL_TIMEOUT - 2) * 1000);
      assert.equal(finished, 0, 'the guest saw the list while every post still waited');
    } finally {
      await page.context().close();
    }

    for (const reply of await Promise.all(posts)) {
      assert.equal(reply.status, 200);
      // The poster is told the mail to the moderator failed.
      assert.match(reply.body, /moderator@example\.test/);
    }
    assert.equal(siteSql(server, "SELECT COUNT(*) FROM MESSAGE WHERE SUBJECT LIKE 'Waiting post %' AND APPROVED='N'"),
      String(count));
  });
});
