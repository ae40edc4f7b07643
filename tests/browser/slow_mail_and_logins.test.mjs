// The server under a mail server that accepts and never answers, and under
// repeated failed logins: readers are served meanwhile, the poster still
// hears that the mail failed, and guessing from one address is held back
// without holding back anyone else. Plain HTTP against the shipped site.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { serverBinary, startForumSite } from './harness.mjs';

const WORKERS = 2;
const POST_WORKERS = 2;

function sql(server, statement) {
  const run = spawnSync('sqlite3', [path.join(server.dir, 'forum.db'), statement], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout.trim();
}

function basic(name, password) {
  return `Basic ${Buffer.from(`${name}:${password}`).toString('base64')}`;
}

// A GET from a chosen loopback address, so that one test's failures do not
// count against another's.
function getFrom(localAddress, url, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, { localAddress, headers, agent: false }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    request.on('error', reject);
  });
}

async function waitFor(check, what, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('a silent mail server and failed logins', () => {
  let server;
  let smtp;
  const held = [];
  const member = { name: 'member', password: 'member-pass' };

  before(async () => {
    // Takes the connection and says nothing, as a hung mail server does.
    smtp = net.createServer((socket) => { held.push(socket); socket.on('error', () => {}); });
    await new Promise((resolve) => smtp.listen(0, '127.0.0.1', resolve));
    server = await startForumSite({
      users: { [member.name]: member.password },
      config: {
        workers: WORKERS,
        post_workers: POST_WORKERS,
        MailServerAddress: `127.0.0.1:${smtp.address().port}`,
        MailServerTimeOut: '4',
        login_failure_limit: 3,
        login_failure_window: 60,
        auth_workers: 1,
      },
    });
    sql(server, "UPDATE FORUM SET MODERATOR='moderator@example.test' WHERE ID_FORUM=1");
  });

  after(async () => {
    for (const socket of held) socket.destroy();
    await new Promise((resolve) => smtp?.close(resolve));
    await server?.stop();
  });

  test('the list is served while every post waits on the mail server', async () => {
    const auth = basic(member.name, member.password);
    const post = (n) => {
      const form = new FormData();
      for (const [name, value] of Object.entries({
        SUBJECT: `Held post ${n}`, BODY: `Body ${n}`, NOTIFY: '', ID_MSG_ROOT: '-1', TRAITEMENT: 'YES',
        ACCESSMASK: '0', POPUP: '', ID_MSG_PARENT: '', ID_FORUM: '1', ID_ROOM: '1', ID_AUTHOR: '0',
      })) form.append(name, value);
      form.append('FILENAME', new Blob([]), '');
      return fetch(`${server.url}/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT=YES`, {
        method: 'POST', body: form, headers: { Authorization: auth },
      }).then(async (r) => ({ status: r.status, body: await r.text() }));
    };
    // More posts than there are page workers, all of them waiting on mail.
    const count = WORKERS + POST_WORKERS;
    let finished = 0;
    const posts = [];
    for (let n = 0; n < count; n += 1) posts.push(post(n).finally(() => { finished += 1; }));
    await waitFor(() => held.length >= POST_WORKERS, 'the posts to reach the mail server');

    for (const target of ['/forum?ID_FORUM=1&QUERY=FORUM_MSG_LIST&ID_ROOM=1', '/forum?ID_FORUM=1']) {
      const reply = await fetch(`${server.url}${target}`, { headers: { Authorization: auth } });
      assert.equal(reply.status, 200, target);
      if (target.includes('LIST')) assert.match(await reply.text(), /Welcome to the forum/);
      else await reply.text();
    }
    assert.equal(finished, 0, 'the pages were answered while every post still waited');

    for (const reply of await Promise.all(posts)) {
      assert.equal(reply.status, 200);
      // The poster is told the mail to the moderator failed.
      assert.match(reply.body, /moderator@example\.test/);
    }
    assert.equal(sql(server, "SELECT COUNT(*) FROM MESSAGE WHERE SUBJECT LIKE 'Held post %' AND APPROVED='N'"),
      String(count));
  });

  test('a guest is served while a flood of wrong logins waits for its checks', async () => {
    // Two guesses from each of many addresses, none of them held back yet:
    // every one costs a crypt check, on the login thread, not a page worker.
    let pending = 0;
    const flood = [];
    for (let host = 30; host < 45; host += 1) {
      for (let n = 0; n < 2; n += 1) {
        pending += 1;
        flood.push(getFrom(`127.0.0.${host}`, `${server.url}/forum?ID_FORUM=1`,
          { Authorization: basic(member.name, `guess-${host}-${n}`) }).finally(() => { pending -= 1; }));
      }
    }
    // The first answer means the others are queued for their checks.
    await Promise.race(flood);
    const guest = await getFrom('127.0.0.29', `${server.url}/forum?ID_FORUM=1&QUERY=FORUM_MSG_LIST&ID_ROOM=1`);
    assert.equal(guest.status, 200);
    assert.ok(pending >= flood.length / 2, `the guest was answered while most guesses still waited (${pending} did)`);
    for (const reply of await Promise.all(flood)) assert.equal(reply.status, 401);
  });

  test('a new password takes effect at once for a login the server remembers', async () => {
    const target = `${server.url}/forum?ID_FORUM=1&QUERY=FORUM_MSG_LIST&ID_ROOM=1`;
    const old = { Authorization: basic('changer', 'old-pass') };
    const store = (password) => {
      const run = spawnSync(serverBinary(), ['passwd', '--config', server.configPath, 'changer'],
        { input: `${password}\n`, encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
    };
    store('old-pass');
    // A new user is seen once the file has been looked at again (each
    // refusal before that would count against the address).
    await new Promise((r) => setTimeout(r, 1100));
    assert.equal((await getFrom('127.0.0.51', target, old)).status, 200, 'the first login');
    assert.equal((await getFrom('127.0.0.51', target, old)).status, 200, 'remembered');

    store('new-pass');
    // The file is looked at again within a second; the old login is then refused.
    await waitFor(async () => (await getFrom('127.0.0.51', target, old)).status === 401, 'the old password refused', 3000);
    const fresh = await getFrom('127.0.0.51', target, { Authorization: basic('changer', 'new-pass') });
    assert.equal(fresh.status, 200);
  });

  test('failed logins from one address get 429 while another address signs in', async () => {
    const target = `${server.url}/signin`;
    const wrong = { Authorization: basic(member.name, 'guess') };
    const unknown = { Authorization: basic('nobody', 'guess') };
    for (const headers of [wrong, unknown, wrong]) {
      assert.equal((await getFrom('127.0.0.21', target, headers)).status, 401);
    }
    // Held back now, even with the right password: a right guess tells nothing.
    for (const headers of [wrong, { Authorization: basic(member.name, member.password) }]) {
      const reply = await getFrom('127.0.0.21', target, headers);
      assert.equal(reply.status, 429);
      const wait = Number(reply.headers['retry-after']);
      assert.ok(wait >= 1 && wait <= 60, `Retry-After ${reply.headers['retry-after']}`);
    }
    // A guest there is served, and so is a member from elsewhere.
    assert.equal((await getFrom('127.0.0.21', `${server.url}/forum?ID_FORUM=1`)).status, 200);
    const elsewhere = await getFrom('127.0.0.22', target, { Authorization: basic(member.name, member.password) });
    assert.equal(elsewhere.status, 302);
  });
});
