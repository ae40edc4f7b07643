// What a member sees in Chromium on the shipped site: every page of the
// discussion room, in each of the four languages, runs its script without an
// error (labels with apostrophes included); the list's style sheet is the one
// the browser applies; members show under their sign-in name; the moderation
// page says what happened.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { frameByName, launchBrowser, openPage, roomSettled, startForumSite } from './harness.mjs';

const MODERATOR = '268435456';

function sql(server, statement) {
  const run = spawnSync('sqlite3', [path.join(server.dir, 'forum.db'), statement], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout.trim();
}

function basic(user) {
  return { extraHTTPHeaders: { Authorization: `Basic ${Buffer.from(`${user.name}:${user.password}`).toString('base64')}` } };
}

async function waitFor(check, what, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch {
      value = undefined; // a frame between two documents
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function startSite(language) {
  return startForumSite({
    users: { member: 'member-pass', boss: 'boss-pass' },
    config: {
      Language: language,
      protect: '/signin /moderate',
      Moderators: 'boss',
      ModeratorMask: MODERATOR,
      MailServerAddress: '127.0.0.1:1',
      MailServerTimeOut: '2',
      MaxMsgSize: '40',
    },
  });
}

async function openForum(browser, server, user) {
  const page = await openPage(browser, null, basic(user));
  page.dialogs = [];
  page.on('dialog', async (dialog) => {
    page.dialogs.push(dialog.message());
    await dialog.accept();
  });
  await page.goto(`${server.url}/forum?ID_FORUM=1`);
  const list = await frameByName(page, 'FLIST');
  await list.locator('form[name=SHOW_MESSAGES]').waitFor({ state: 'attached', timeout: 15_000 });
  const header = await frameByName(page, 'FHEADER');
  await header.locator('form[name=NEW_MESSAGE]').waitFor({ state: 'attached', timeout: 15_000 });
  await roomSettled(page);
  return page;
}

async function controller(page, fn, arg) {
  const param = await frameByName(page, 'FPARAM');
  return param.evaluate(fn, arg);
}

async function frameText(page, name) {
  const frame = await frameByName(page, name);
  return frame.evaluate(() => (document.body ? document.body.innerText : ''));
}

async function postingForm(page) {
  const bottom = await frameByName(page, 'FBOTTOM');
  await bottom.locator('form[name=Data]').waitFor({ state: 'attached', timeout: 15_000 });
  return bottom;
}

// Once the list and the bottom frame have both loaded their documents.
async function settled(page) {
  const loaded = async (name) => {
    const frame = await frameByName(page, name);
    return frame.evaluate(() => document.readyState === 'complete');
  };
  await new Promise((r) => setTimeout(r, 300));
  await waitFor(async () => (await loaded('FLIST')) && (await loaded('FBOTTOM')), 'the frames to settle');
}

async function send(page) {
  await controller(page, () => { isClicked = false; EnvoyerMessage(); });
}

// A few of each language's own texts, to see that the room speaks it.
const LANGUAGES = {
  EN: { send: 'Send', subjectAlert: 'You must provide a Subject', mailFailure: 'The server could not warn ' },
  FR: { send: 'Envoyer', subjectAlert: 'Vous devez indiquer un Sujet', mailFailure: "Le serveur n'a pas pu prévenir " },
  DE: { send: 'Senden', subjectAlert: 'Sie müssen einen Betreff angeben', mailFailure: 'Der Server konnte nicht benachrichtigen: ' },
  SP: { send: 'Enviar', subjectAlert: 'Debe indicar un Asunto', mailFailure: 'El servidor no pudo avisar a ' },
};

describe('the discussion room in four languages', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  for (const [language, texts] of Object.entries(LANGUAGES)) {
    test(`every page of the room runs without a script error in ${language}`, async () => {
      const server = await startSite(language);
      const member = { name: 'member', password: 'member-pass' };
      const boss = { name: 'boss', password: 'boss-pass' };
      try {
        fs.mkdirSync(path.join(server.dir, 'upload', 'Forum1', 'Room1'), { recursive: true });
        const page = await openForum(browser, server, member);
        const header = await frameByName(page, 'FHEADER');
        assert.match(await header.evaluate(() => document.body.innerText), new RegExp(texts.send));

        // Read the first thread, open it, sort by subject.
        const list = await frameByName(page, 'FLIST');
        await list.evaluate(() => dm(1, true));
        await waitFor(async () => (await frameText(page, 'FBOTTOM')).includes('Welcome to the forum'), 'the pane');
        await list.locator('a:has(img[name=IMG1])').first().click();
        await waitFor(async () => (await frameText(page, 'FLIST')).includes('Re: Welcome'), 'the open thread');
        const columns = await frameByName(page, 'FCOLUMNS');
        await columns.locator('a[href*="actionTri(1)"]').first().click();
        await waitFor(async () => (await frameByName(page, 'FLIST')).evaluate(() => document.SHOW_MESSAGES.TRI.value === '1'),
          'the list sorted by subject');
        await settled(page);

        // A new subject: refused without subject, refused when too long, then sent.
        await controller(page, () => NouveauMessage());
        let form = await postingForm(page);
        await form.locator('textarea[name=BODY]').fill('x'.repeat(45));
        await send(page);
        await waitFor(() => page.dialogs.includes(texts.subjectAlert), 'the subject alert');
        await form.locator('input[name=SUBJECT]').fill(`Subject in ${language}`);
        await send(page);
        await waitFor(() => page.dialogs.some((d) => / 5 /.test(d)), 'the length alert');
        await form.locator('textarea[name=BODY]').fill('Short body');
        await send(page);
        await waitFor(async () => (await frameText(page, 'FLIST')).includes(`Subject in ${language}`), 'the new subject');
        // The member shows under the sign-in name in the list and the pane.
        const id = sql(server, `SELECT ID_MESSAGE FROM MESSAGE WHERE SUBJECT='Subject in ${language}'`);
        await waitFor(async () => (await frameText(page, 'FBOTTOM')).includes('Short body'), 'the new message in the pane');
        assert.match(await frameText(page, 'FBOTTOM'), /member/);
        assert.match(await frameText(page, 'FLIST'), new RegExp(`Subject in ${language}[\\s\\S]*member`));

        // A reply to it.
        await controller(page, (msg) => { document.Info.ID_MSG_PARENT.value = msg; Affiche_Barre('VISU'); Repondre(); }, id);
        form = await postingForm(page);
        assert.equal(await form.locator('input[name=SUBJECT]').inputValue(), `Re: Subject in ${language}`);
        await form.locator('textarea[name=BODY]').fill('A reply');
        // With a file: the wait window shows while it is sent.
        await form.locator('input[name=FILENAME]').setInputFiles({
          name: `note ${language}.txt`, mimeType: 'text/plain', buffer: Buffer.from('note'),
        });
        const popup = page.waitForEvent('popup', { timeout: 10_000 });
        await send(page);
        const waitWin = await popup;
        await waitFor(() => waitWin.isClosed(), 'the wait window to close');
        await waitFor(() => sql(server, `SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE_PARENT=${id}`) === '1', 'the reply');
        await waitFor(async () => (await frameText(page, 'FBOTTOM')).includes(`note ${language}.txt`), 'the reply in the pane');
        await settled(page);

        // In a moderated forum: the mail to the moderator fails, and says so.
        sql(server, "UPDATE FORUM SET MODERATOR='moderator@example.test' WHERE ID_FORUM=1");
        await settled(page);
        await controller(page, () => NouveauMessage());
        form = await postingForm(page);
        await form.locator('input[name=SUBJECT]').fill('Waiting one');
        await form.locator('textarea[name=BODY]').fill('Waits');
        await send(page);
        await waitFor(() => page.dialogs.some((d) => d.includes(texts.mailFailure)), 'the failed mail alert');
        await settled(page);
        sql(server, 'UPDATE FORUM SET MODERATOR=NULL WHERE ID_FORUM=1');
        assert.deepEqual(page.scriptErrors.map(String), []);
        await page.context().close();

        // The moderator deletes the new subject after the confirmation.
        const moderator = await openForum(browser, server, boss);
        await controller(moderator, (msg) => { document.Info.ID_MSG_PARENT.value = msg; Affiche_Barre('VISU'); Supprimer(); }, id);
        await waitFor(() => sql(server, `SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=${id}`) === '0', 'the deletion');
        assert.equal(moderator.dialogs.length, 1);
        await settled(moderator);
        assert.deepEqual(moderator.scriptErrors.map(String), []);
        await moderator.context().close();
      } finally {
        await server.stop();
      }
    });
  }
});

describe('what a member sees', () => {
  let server;
  let browser;
  const member = { name: 'member', password: 'member-pass' };
  const boss = { name: 'boss', password: 'boss-pass' };

  before(async () => {
    server = await startSite('EN');
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('the list draws the message being read red and bold, authors and dates in the list font', async () => {
    const page = await openForum(browser, server, member);
    const list = await frameByName(page, 'FLIST');
    await list.evaluate(() => dm(1, true));
    const style = (selector) => list.evaluate((s) => {
      const cs = getComputedStyle(document.querySelector(s));
      return { color: cs.color, weight: cs.fontWeight, family: cs.fontFamily, size: cs.fontSize };
    }, selector);
    await waitFor(async () => (await style('#div1')).weight === '700', 'the selected row in bold');
    assert.deepEqual(await style('#div1'), { color: 'rgb(255, 0, 0)', weight: '700', family: 'helv, helvetica', size: '12px' });
    const author = await style('td.au, td:has(> a.Lkau)');
    const date = await style('td.dat');
    for (const cell of [author, date]) {
      assert.equal(cell.family, 'helv, helvetica');
      assert.equal(cell.size, '12px');
      assert.equal(cell.color, 'rgb(0, 0, 0)');
    }
    assert.deepEqual(page.scriptErrors.map(String), []);
    await page.context().close();
  });

  test('the moderation page says what happened to each decision', async () => {
    sql(server, "UPDATE FORUM SET MODERATOR='moderator@example.test' WHERE ID_FORUM=1");
    // The member of the test above, as the forum recorded the first visit.
    const author = sql(server, "SELECT ID_USER FROM USERS WHERE USERNAME='member' AND LASTNAME='member'");
    assert.ok(author);
    sql(server, `INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, DATE_CREATION, NOTIFICATION, APPROVED) VALUES (50, 50, ${author}, 'Held', 'Held body', '2024-05-01 10:00:00', 'N', 'N')`);
    sql(server, 'INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, 50)');
    const moderation = await openPage(browser, `${server.url}/moderate?TYPE=MSG&ID=50`, basic(boss));
    assert.match(await moderation.locator('body').innerText(), /member/);
    const decide = async (type, id, decision) => {
      const form = new URLSearchParams({ TYPE: type, ID: String(id), DECISION: decision });
      const answer = await moderation.request.post(`${server.url}/moderate`, {
        form: Object.fromEntries(form), headers: { Origin: server.url },
      });
      const text = await answer.text();
      return text.match(/<p id='outcome'>([^<]*)<\/p>/)[1];
    };
    assert.equal(await decide('MSG', 999, 'REJECT'),
      'Nothing changed: there is no message 999 (it may have been rejected already).');
    assert.equal(await decide('LINK', 999, 'APPROVE'),
      'Nothing changed: there is no file or link 999 (it may have been rejected already).');
    assert.equal(await decide('MSG', 50, 'APPROVE'), 'The message is approved.');
    assert.equal(await decide('MSG', 50, 'REJECT'), 'The message is rejected and deleted.');
    assert.equal(await decide('MSG', 50, 'REJECT'),
      'Nothing changed: there is no message 50 (it may have been rejected already).');
    await moderation.context().close();
    sql(server, 'UPDATE FORUM SET MODERATOR=NULL WHERE ID_FORUM=1');
  });
});
