// A click in one frame writes a form into a sibling frame and posts it into a
// third, which a server page answers: the pattern every forum screen uses.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { frameByName, frameText, launchBrowser, openPage, startServer } from './harness.mjs';

describe('frames driven by script', () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const cases = [
    { name: 'plain text', value: 'hello' },
    { name: 'markup and quotes come back as text', value: `<b>&amp; "double" 'single'</b>` },
    { name: 'non-ASCII text keeps its characters', value: 'Grüße, 日本語, emoji 🙂' },
    { name: 'an empty field is present, not absent', value: '' },
  ];
  for (const { name, value } of cases) {
    test(name, async () => {
      const page = await openPage(browser, `${server.url}/frames.html`);
      try {
        const left = await frameByName(page, 'FLEFT');
        await left.locator('#send').waitFor();
        await left.fill('#value', value);
        await left.click('#send');

        assert.equal(await frameText(page, 'FMIDDLE', '#written'), 'Written by the left frame');
        const answer = await frameByName(page, 'FANSWER');
        await answer.waitForURL(/\/echo$/);
        assert.equal(await frameText(page, 'FANSWER', '#method'), 'POST');
        assert.equal(await frameText(page, 'FANSWER', '#echo'), value);
        assert.equal(await answer.locator('#absent').count(), 0);
        // The clicked frame keeps its own document.
        assert.equal(await left.locator('#left').textContent(), 'Left frame');
        assert.deepEqual(page.scriptErrors, []);
      } finally {
        await page.context().close();
      }
    });
  }

  test('a page answers a request without the field as absent', async () => {
    const page = await openPage(browser, `${server.url}/echo`);
    try {
      assert.equal(await page.locator('#method').textContent(), 'GET');
      assert.equal(await page.locator('#absent').count(), 1);
    } finally {
      await page.context().close();
    }
  });
});
