// Posting in Chromium on the shipped site: a new subject (the empty subject
// is refused first), a reply with an attachment (wait window, expanded
// thread, linked file, download under its own name), deleting it after the
// confirmation, and a post in a moderated forum approved through the
// moderation page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  basicLogin, controller, frameByName, launchBrowser, openForum as requestForum, openPage, siteSql as sql, startForumSite,
  waitFor,
} from './harness.mjs';

const MODERATOR = '268435456';

async function openForum(browser, server, user) {
  const page = await requestForum(browser, server, user);
  const header = await frameByName(page, 'FHEADER');
  await header.locator('form[name=NEW_MESSAGE]').waitFor({ state: 'attached', timeout: 15_000 });
  // The list asks for the reading pane when it loads: a posting form opened
  // before that answer came would be replaced by it.
  const list = await frameByName(page, 'FLIST');
  await list.locator('form[name=SHOW_MESSAGES]').waitFor({ state: 'attached', timeout: 15_000 });
  // The list has called the controller back and the pane it asked for is
  // in (an idle network is not a signal a busy machine gives in time).
  await waitFor(() => controller(page, () => document.Info.STATE.value === 'VISU').catch(() => false), 'the toolbar in VISU');
  await settled(page);
  return page;
}

async function settled(page) {
  const loaded = async (name) => {
    const frame = await frameByName(page, name);
    return frame.evaluate(() => document.readyState === 'complete').catch(() => false);
  };
  await new Promise((r) => setTimeout(r, 300));
  await waitFor(async () => (await loaded('FLIST')) && (await loaded('FBOTTOM')), 'the frames to settle');
}

async function postingForm(page) {
  const bottom = await frameByName(page, 'FBOTTOM');
  await bottom.locator('form[name=Data]').waitFor({ state: 'attached', timeout: 15_000 });
  return bottom;
}

// The list's text, or '' while the list is being reloaded.
async function listText(page) {
  const list = await frameByName(page, 'FLIST');
  try {
    return await list.evaluate(() => (document.body ? document.body.innerText : ''));
  } catch {
    return '';
  }
}

describe('posting', () => {
  let server;
  let browser;
  const member = { name: 'member', password: 'member-pass' };
  const boss = { name: 'boss', password: 'boss-pass' };

  before(async () => {
    server = await startForumSite({
      users: { member: member.password, boss: boss.password },
      config: {
        protect: '/signin /moderate',
        Moderators: 'boss',
        ModeratorMask: MODERATOR,
        ModeratePath: '/moderate',
        MailServerAddress: '127.0.0.1:1',
        MailServerTimeOut: '2',
      },
    });
    fs.mkdirSync(path.join(server.dir, 'upload', 'Forum1', 'Room1'), { recursive: true });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('a new subject is refused without subject, then stored and listed', async () => {
    const page = await openForum(browser, server, member);
    await controller(page, () => NouveauMessage());
    const form = await postingForm(page);
    await form.locator('textarea[name=BODY]').fill('A body without subject');
    await controller(page, () => EnvoyerMessage());
    await waitFor(() => page.dialogs.includes('You must provide a Subject'), 'the subject alert');
    assert.equal(sql(server, 'SELECT COUNT(*) FROM MESSAGE'), '2');

    await form.locator('input[name=SUBJECT]').fill('Browser subject');
    await controller(page, () => { isClicked = false; EnvoyerMessage(); });
    await waitFor(async () => (await listText(page)).includes('Browser subject'), 'the new subject in the list');
    assert.equal(sql(server, "SELECT ID_MESSAGE_PARENT IS NULL FROM MESSAGE WHERE SUBJECT='Browser subject'"), '1');
    assert.equal(sql(server, "SELECT USERNAME FROM USERS, MESSAGE WHERE ID_USER=ID_AUTHOR AND SUBJECT='Browser subject'"),
      'member');
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('a reply with an attachment opens the thread, links the file and downloads it', async () => {
    const page = await openForum(browser, server, member);
    await controller(page, () => { document.Info.ID_MSG_PARENT.value = 1; Affiche_Barre('VISU'); Repondre(); });
    const form = await postingForm(page);
    assert.equal(await form.locator('input[name=SUBJECT]').inputValue(), 'Re: Welcome to the forum');
    await form.locator('textarea[name=BODY]').fill('See the attached plan.');
    await form.locator('input[name=FILENAME]').setInputFiles({
      name: 'plan été.txt', mimeType: 'text/plain', buffer: Buffer.from('the plan'),
    });
    const popup = page.waitForEvent('popup', { timeout: 10_000 });
    await controller(page, () => EnvoyerMessage());
    const waitWin = await popup;
    await waitFor(() => waitWin.isClosed(), 'the wait window to close');

    const id = await waitFor(() => sql(server, "SELECT ID_MESSAGE FROM MESSAGE WHERE BODY='See the attached plan.'"),
      'the reply row');
    assert.equal(sql(server, `SELECT ID_MESSAGE_PARENT || '/' || ID_MESSAGE_ROOT FROM MESSAGE WHERE ID_MESSAGE=${id}`), '1/1');
    assert.ok(fs.existsSync(path.join(server.dir, 'upload', 'Forum1', 'Room1', 'plan été.txt')));
    assert.equal(await controller(page, () => document.Info.ID_MSG_PARENT.value), id);
    // Both replies of the thread show: the thread is expanded.
    await waitFor(async () => (await listText(page)).split('Re: Welcome to the forum').length > 2,
      'the reply in the expanded thread');

    const bottom = await frameByName(page, 'FBOTTOM');
    await bottom.locator('a[href*="plan%20%C3%A9t%C3%A9.txt"]').waitFor({ state: 'attached', timeout: 15_000 });
    const download = page.waitForEvent('download', { timeout: 10_000 });
    await bottom.evaluate(() => fdownload());
    assert.equal((await download).suggestedFilename(), 'plan été.txt');
    await page.context().close();

    // The moderator deletes it after the confirmation.
    const boss_ = await openForum(browser, server, boss);
    await controller(boss_, (msg) => { document.Info.ID_MSG_PARENT.value = msg; Affiche_Barre('VISU'); Supprimer(); }, id);
    await waitFor(() => sql(server, `SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=${id}`) === '0', 'the deletion');
    assert.ok(boss_.dialogs.includes('Are you sure you want to delete ?'));
    assert.equal(sql(server, 'SELECT COUNT(*) FROM LINK'), '0');
    assert.ok(!fs.existsSync(path.join(server.dir, 'upload', 'Forum1', 'Room1', 'plan été.txt')));
    await boss_.context().close();
  });

  test('a post in a moderated forum waits until the moderation page approves it', async () => {
    sql(server, "UPDATE FORUM SET MODERATOR='moderator@example.test' WHERE ID_FORUM=1");
    const page = await openForum(browser, server, member);
    await controller(page, () => NouveauMessage());
    const form = await postingForm(page);
    await form.locator('input[name=SUBJECT]').fill('Needs approval');
    await form.locator('textarea[name=BODY]').fill('Moderated body');
    await controller(page, () => EnvoyerMessage());
    const id = await waitFor(() => sql(server, "SELECT ID_MESSAGE FROM MESSAGE WHERE SUBJECT='Needs approval'"),
      'the waiting row');
    assert.equal(sql(server, `SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE=${id}`), 'N');
    await waitFor(() => page.dialogs.some((d) => d.includes('moderator@example.test')), 'the failed mail alert');
    await page.context().close();

    const anonymous = await fetch(`${server.url}/moderate?TYPE=MSG&ID=${id}`);
    assert.equal(anonymous.status, 401);

    const moderation = await openPage(browser, `${server.url}/moderate?TYPE=MSG&ID=${id}`, basicLogin(boss));
    assert.match(await moderation.locator('body').innerText(), /Needs approval/);
    assert.equal(sql(server, `SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE=${id}`), 'N');
    await moderation.locator('#approve').click();
    await moderation.locator('#outcome').waitFor();
    assert.match(await moderation.locator('#outcome').innerText(), /approved/);
    assert.equal(sql(server, `SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE=${id}`), 'Y');
    await moderation.context().close();
    sql(server, 'UPDATE FORUM SET MODERATOR=NULL WHERE ID_FORUM=1');
  });
});
