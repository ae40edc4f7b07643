// Starts a real tolva-server on a free loopback port with a config of its own
// and drives Debian's Chromium against it through playwright-core.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const testSite = path.join(here, 'site');
export const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

export function serverBinary() {
  if (process.env.TOLVA_SERVER) return process.env.TOLVA_SERVER;
  for (const build of ['build-test', 'build']) {
    const candidate = path.join(repoRoot, build, 'server', 'tolva-server');
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no tolva-server built: run ./scripts/test or set TOLVA_SERVER');
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// key = value lines; an array value repeats its key (alias lines).
function configText(settings) {
  const lines = [];
  for (const [key, value] of Object.entries(settings)) {
    if (value === undefined || value === null) continue;
    for (const one of Array.isArray(value) ? value : [value]) lines.push(`${key} = ${one}`);
  }
  return lines.join('\n') + '\n';
}

function runServerCommand(args, input) {
  const result = spawnSync(serverBinary(), args, { input, encoding: 'utf8', timeout: 60_000 });
  if (result.status !== 0) {
    throw new Error(`tolva-server ${args.join(' ')} failed (${result.status ?? result.signal}):\n${result.stdout}${result.stderr}`);
  }
  return result;
}

async function waitUntilServing(url, child, output, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`tolva-server ended before serving (${child.exitCode ?? child.signalCode}):\n${output()}`);
    }
    try {
      await fetch(url, { signal: AbortSignal.timeout(1000) });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`tolva-server did not answer on ${url} within ${timeoutMs} ms:\n${output()}`);
}

// Starts tolva-server. Options:
//   site     the web root (default: this harness's own test site)
//   config   settings added to or replacing the defaults below
//   initdb   load the schema and the demo rows into a new database first
//   users    { name: password } written to the users file with `passwd`
// Returns { url, port, dir, configPath, output(), stop() }.
export async function startServer({ site = testSite, config = {}, initdb = false, users = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tolva-browser-'));
  const port = await freePort();
  const settings = {
    listen: `127.0.0.1:${port}`,
    public_name: '127.0.0.1',
    public_port: port,
    public_https: 'off',
    web_root: site,
    registry: path.join(dir, 'registry.reg'),
    alias: [
      `/TolvaForum/images => ${path.join(repoRoot, 'site', 'images')}`,
      `/TolvaForum/upload => ${path.join(dir, 'upload')}`,
    ],
    upload_alias: '/TolvaForum/upload',
    workers: 4,
    users_file: path.join(dir, 'users'),
    ConnectString: `sqlite:${path.join(dir, 'forum.db')}`,
    schema_sqlite: path.join(repoRoot, 'site', 'schema', 'sqlite.sql'),
    schema_postgresql: path.join(repoRoot, 'site', 'schema', 'postgresql.sql'),
    schema_demo: path.join(repoRoot, 'site', 'schema', 'demo.sql'),
    ...config,
  };
  const configPath = path.join(dir, 'tolva.conf');
  fs.writeFileSync(configPath, configText(settings));

  try {
    if (initdb) runServerCommand(['initdb', '--config', configPath]);
    for (const [name, password] of Object.entries(users)) {
      runServerCommand(['passwd', '--config', configPath, name], `${password}\n`);
    }
  } catch (err) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw err;
  }

  const child = spawn(serverBinary(), ['--config', configPath], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const output = () => log;
  const url = `http://127.0.0.1:${port}`;

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await ended;
      clearTimeout(timer);
    }
    fs.rmSync(dir, { recursive: true, force: true });
  };

  try {
    await waitUntilServing(`${url}/`, child, output, 20_000);
  } catch (err) {
    await stop();
    throw err;
  }
  return { url, port, dir, configPath, output, stop };
}

// The shipped site on a fresh database with its demo rows: members sign in
// through /signin, the forum speaks English and finds its images and upload
// folder under /TolvaForum. `users` and `config` add to or replace that.
// After rows were written into a running site's database by hand, its kept
// room counts are made again from them, as an operator would.
export function recountSite(server) {
  runServerCommand(['recount', '--config', server.configPath]);
}

export function startForumSite({ users = {}, config = {} } = {}) {
  return startServer({
    site: path.join(repoRoot, 'site', 'web'),
    initdb: true,
    users,
    config: {
      protect: '/signin',
      MemberMask: '0',
      Language: 'EN',
      ImagesPath: '/TolvaForum/images',
      UploadPath: '/TolvaForum/upload',
      ...config,
    },
  });
}

// Debian's Chromium, headless. Its sandbox refuses to start as root, so only
// then is it switched off.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.TOLVA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: isRoot ? ['--no-sandbox'] : [],
  });
}

// A page in a fresh browser context, so no cookie or cache crosses tests.
// Script errors of any frame are collected in page.scriptErrors.
export async function openPage(browser, url, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  page.scriptErrors = [];
  page.on('pageerror', (err) => page.scriptErrors.push(err));
  if (url) await page.goto(url);
  return page;
}

// The frame of that name anywhere in the page's frame tree, once it exists.
export async function frameByName(page, name, { timeout = 10_000 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const frame = page.frame({ name });
    if (frame) return frame;
    if (Date.now() > deadline) {
      const names = page.frames().map((f) => f.name() || '(unnamed)').join(', ');
      throw new Error(`no frame named ${name}; frames: ${names}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The frame whose window has that name. A frame that script wrote into
// before its first page had loaded has no name in the driver's view, only
// in its window, so such frames are asked; for pages that write their
// frames early (the administration's workspaces).
export async function frameByWindowName(page, name, { timeout = 10_000 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const named = page.frame({ name });
    if (named) return named;
    for (const frame of page.frames().filter((f) => !f.name())) {
      if ((await frame.evaluate(() => window.name).catch(() => '')) === name) return frame;
    }
    if (Date.now() > deadline) throw new Error(`no frame named ${name}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The text of an element of a frame once it is there, for frames whose
// document another frame replaces.
export async function frameText(page, frameName, selector, { timeout = 10_000 } = {}) {
  const frame = await frameByName(page, frameName, { timeout });
  const locator = frame.locator(selector);
  // attached, not visible: an empty element has no box but is an answer too
  await locator.waitFor({ state: 'attached', timeout });
  return locator.textContent();
}

// The text of a frame's body, or '' while it is being replaced.
export async function frameBodyText(page, name) {
  try {
    return await (await frameByName(page, name)).evaluate(() => (document.body ? document.body.innerText : ''));
  } catch {
    return '';
  }
}

// One statement on the site's SQLite database through the sqlite3 program;
// its output, trimmed.
export function siteSql(server, statement) {
  const run = spawnSync('sqlite3', [path.join(server.dir, 'forum.db'), statement], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout.trim();
}

// Browser context options that send the user's login with every request.
export function basicLogin(user) {
  return { extraHTTPHeaders: { Authorization: `Basic ${Buffer.from(`${user.name}:${user.password}`).toString('base64')}` } };
}

// Until check() gives a true value; a check that throws (a frame between
// two documents) counts as not yet.
export async function waitFor(check, what, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Once a room has opened: the list has called the controller back (the
// toolbar is in "VISU") and the list and the bottom frame have loaded their
// documents. An idle network is no sign of it: a frame whose blank page is
// still loading when the controller writes into it keeps a navigation open
// in the browser's bookkeeping, and "networkidle" then never comes.
export async function roomSettled(page, { timeout = 15_000 } = {}) {
  const inFrame = async (name, fn) => (await frameByName(page, name)).evaluate(fn);
  await waitFor(() => inFrame('FPARAM', () => document.Info.STATE.value === 'VISU'), 'the toolbar in VISU', timeout);
  await new Promise((r) => setTimeout(r, 300));
  await waitFor(async () => (await inFrame('FLIST', () => document.readyState === 'complete')) &&
    (await inFrame('FBOTTOM', () => document.readyState === 'complete')), 'the list and the pane to load', timeout);
}

// Every dialog of the page is accepted, its message kept in page.dialogs.
export function keepDialogs(page) {
  page.dialogs = [];
  page.on('dialog', async (dialog) => {
    page.dialogs.push(dialog.message());
    await dialog.accept();
  });
}

// The forum page of a signed-in user, asked for and not yet loaded; every
// dialog is accepted and kept in page.dialogs.
export async function openForum(browser, server, user, contextOptions = {}) {
  const page = await openPage(browser, null, { ...basicLogin(user), ...contextOptions });
  keepDialogs(page);
  await page.goto(`${server.url}/forum?ID_FORUM=1`);
  return page;
}

// Runs fn in the frame of that name.
export async function inFrame(page, name, fn, arg) {
  return (await frameByName(page, name)).evaluate(fn, arg);
}

// Runs fn in the room's controller frame.
export async function controller(page, fn, arg) {
  return inFrame(page, 'FPARAM', fn, arg);
}

// The captions of the toolbar's buttons that can be clicked.
export async function toolbarButtons(page) {
  const header = await frameByName(page, 'FHEADER');
  return header.evaluate(() => Array.from(document.querySelectorAll('a[href^="javascript:parent.FPARAM"]'))
    .map((a) => a.innerText.trim()));
}

// Each toolbar button by its caption: 'active' (a link) or 'inactive'.
export async function toolbarStates(page) {
  return inFrame(page, 'FHEADER', () => {
    const state = {};
    for (const cell of document.querySelectorAll('td[width="80"]')) {
      state[cell.textContent.trim()] = cell.querySelector('a') ? 'active' : 'inactive';
    }
    return state;
  });
}

// Chooses a room by its title in the controller's room selector.
export async function chooseRoom(page, title) {
  await controller(page, (wanted) => {
    const rooms = document.FORMMENU.ID_ROOM;
    for (let i = 0; i < rooms.options.length; i++) rooms.options[i].selected = rooms.options[i].text === wanted;
    changeRoom();
  }, title);
}

// The discussion room's list and its reading pane have loaded.
export async function discussionRoomLoaded(page) {
  await waitFor(async () => (await frameByName(page, 'FLIST')).evaluate(() => !!document.SHOW_MESSAGES),
    'the discussion list');
  await waitFor(async () => (await frameByName(page, 'FBOTTOM')).evaluate(() => typeof fdownload === 'function'),
    'the reading pane');
}

// Chooses the file room "Shared files" and waits for its controller, its
// list and the pane the list asks for when it loads: a form opened before
// that answer came would be replaced by it.
export async function chooseFileRoom(page) {
  await chooseRoom(page, 'Shared files');
  await waitFor(() => controller(page, () => !!document.FORMLIST && document.FORMLIST.QUERY.value === 'FORUM_LINK_LIST'),
    'the file room controller');
  await waitFor(async () => (await frameByName(page, 'FLIST')).evaluate(() => !!document.DISP), 'the file list');
  await waitFor(async () => (await frameByName(page, 'FBOTTOM')).evaluate(() => typeof fdownload === 'function'),
    'the detail pane');
}

// Opens the posting form through the controller's call open (NouveauMessage,
// NouveauFichier) and waits for the form in the pane and Send in the
// toolbar; gives the pane's frame.
export async function openPostingForm(page, open) {
  await controller(page, open);
  const bottom = await frameByName(page, 'FBOTTOM');
  await bottom.locator('form[name=Data]').waitFor({ state: 'attached', timeout: 15_000 });
  await waitFor(async () => (await toolbarButtons(page)).includes('Send'), 'Send in the toolbar');
  return bottom;
}
