// The selected row of every list is drawn as selected, as Chromium computes
// the list's style sheet: the discussion list and the file list of the
// forum page, and the forum list and the template list of the
// administration. A row the user picks changes from the unselected class to
// the selected one, and the selected class's weight and colour take effect.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  basicLogin, frameByWindowName as frameByName, launchBrowser, openPage, roomSettled, siteSql, startForumSite, waitFor,
} from './harness.mjs';

const admin = { name: 'chief', password: 'chief-pass' };
const member = { name: 'member', password: 'member-pass' };

// The colours of the default tables, as Chromium reports them.
const RED = 'rgb(255, 0, 0)';
const BLUE = 'rgb(0, 0, 255)';
const BLACK = 'rgb(0, 0, 0)';

// How the row's span is drawn now: its class and the computed weight and colour.
function spanStyle(frame, id) {
  return frame.evaluate((n) => {
    const span = document.getElementById(`div${n}`);
    if (!span) return null;
    const style = getComputedStyle(span);
    return { className: span.className, weight: style.fontWeight, color: style.color };
  }, id);
}

// The row starts unselected; after the click its span has the selected
// class, drawn bold in the selected colour.
async function checkSelection(frame, id, click, { selectedClass, unselectedClass, selectedColor, unselectedColor }) {
  assert.deepEqual(await spanStyle(frame, id), { className: unselectedClass, weight: '400', color: unselectedColor });
  await click();
  await waitFor(async () => (await spanStyle(frame, id))?.className === selectedClass, `row ${id} selected`);
  assert.deepEqual(await spanStyle(frame, id), { className: selectedClass, weight: '700', color: selectedColor });
}

describe('selected rows in every list', () => {
  let server;
  let browser;

  before(async () => {
    server = await startForumSite({
      users: { [admin.name]: admin.password, [member.name]: member.password },
      config: { protect: '/admin /signin', Administrators: admin.name },
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('the discussion list draws the chosen thread as selected', async () => {
    const page = await openPage(browser, `${server.url}/forum?ID_FORUM=1`, basicLogin(member));
    await roomSettled(page);
    const list = await frameByName(page, 'FLIST');
    await checkSelection(list, 1, () => list.locator('span#div1').click(),
      { selectedClass: 'ms', unselectedClass: 'mu', selectedColor: RED, unselectedColor: BLACK });
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('the file list draws the chosen entry as selected', async () => {
    const form = new FormData();
    for (const [k, v] of Object.entries({ DESCRIPTION: 'A chosen link', HREF: 'https://example.test/', ID_AUTHOR: '', ID_FORUM: '1' })) {
      form.append(k, v);
    }
    form.append('FILENAME', new Blob([]), '');
    const posted = await fetch(`${server.url}/forum?QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=2`, {
      method: 'POST', body: form, headers: basicLogin(member).extraHTTPHeaders,
    });
    assert.equal(posted.status, 200);
    const id = Number(siteSql(server, "SELECT ID_LINK FROM LINK WHERE DESCRIPTION = 'A chosen link'"));
    assert.ok(id > 0);

    const page = await openPage(browser, `${server.url}/forum?ID_FORUM=1`, basicLogin(member));
    await roomSettled(page);
    await (await frameByName(page, 'FPARAM')).evaluate(() => {
      const rooms = document.FORMMENU.ID_ROOM;
      for (let i = 0; i < rooms.options.length; i++) rooms.options[i].selected = rooms.options[i].text === 'Shared files';
      changeRoom();
    });
    await waitFor(async () => (await frameByName(page, 'FPARAM')).evaluate(() =>
      !!document.FORMLIST && document.FORMLIST.QUERY.value === 'FORUM_LINK_LIST'), 'the file room controller');
    const list = await frameByName(page, 'FLIST');
    await waitFor(() => list.evaluate((n) => !!document.DISP && !!document.getElementById(`div${n}`), id), 'the file list');
    // The list asks for the detail pane as it loads; the pane's answer comes last.
    await waitFor(async () => (await frameByName(page, 'FBOTTOM')).evaluate(() =>
      typeof fdownload === 'function' && document.readyState === 'complete'), 'the detail pane');
    await checkSelection(list, id, () => list.locator(`span#div${id}`).click(),
      { selectedClass: 'ms', unselectedClass: 'mu', selectedColor: RED, unselectedColor: BLACK });
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test("the administration's forum list draws the chosen forum as selected", async () => {
    const page = await openPage(browser, null, basicLogin(admin));
    await page.goto(`${server.url}/admin`);
    const list = await frameByName(page, 'FLIST');
    await waitFor(() => list.evaluate(() => !!document.FICHE && !!document.getElementById('div1')), 'the forum list');
    await waitFor(async () => (await frameByName(page, 'FTOOLBAR')).evaluate(() => !!document.TOOLBAR), 'the toolbar');
    await checkSelection(list, 1, () => list.locator('span#div1').click(),
      { selectedClass: 'msgselected', unselectedClass: 'msgunselected', selectedColor: RED, unselectedColor: BLUE });
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test("the administration's template list draws the chosen template as selected", async () => {
    const page = await openPage(browser, null, basicLogin(admin));
    await page.goto(`${server.url}/admin`);
    await (await frameByName(page, 'FTAB')).locator('a', { hasText: 'Templates' }).click();
    let list;
    await waitFor(async () => {
      list = await frameByName(page, 'FLIST');
      return list.evaluate(() => !!document.FICHE && !!document.FICHE.ID_TEMPLATE && !!document.getElementById('div1'));
    }, 'the template list');
    await waitFor(async () => (await frameByName(page, 'FTOOLBAR')).evaluate(() => !!document.TOOLBAR), 'the template toolbar');
    await checkSelection(list, 1, () => list.locator('span#div1').click(),
      { selectedClass: 'msgselected', unselectedClass: 'msgunselected', selectedColor: RED, unselectedColor: BLUE });
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });
});
