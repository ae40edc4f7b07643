// The shipped site: `tolva-server initdb` builds a working forum database on
// SQLite and on PostgreSQL from site/schema, and the start page and the
// protected paths of site/tolva.conf are served as configured.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, repoRoot, startServer } from './harness.mjs';

const TABLES = {
  FORUM: ['ID_FORUM', 'TITLE', 'ID_FORUM_STATUS', 'DEFAULT_ROOM', 'MODERATOR', 'ID_TEMPLATE', 'DATE_CREATION', 'DATE_CLOSE'],
  FORUM_STATUS: ['ID_FORUM_STATUS', 'DESCRIPTION', 'DISP_ORDER'],
  TYPE_ROOM: ['ID_TYPE_ROOM', 'DESCRIPTION'],
  ROOM: ['ID_ROOM', 'TITLE', 'ID_TYPE_ROOM', 'DATE_UPDATE'],
  FORUM_ROOM: ['ID_FORUM', 'ID_ROOM'],
  MESSAGE: ['ID_MESSAGE', 'ID_MESSAGE_PARENT', 'ID_MESSAGE_ROOT', 'ID_AUTHOR', 'SUBJECT', 'BODY', 'DATE_CREATION', 'NOTIFICATION', 'APPROVED'],
  ROOM_MESSAGE: ['ID_ROOM', 'ID_MESSAGE'],
  LINK: ['ID_LINK', 'ID_AUTHOR', 'FILENAME', 'FILESIZE', 'FILETYPEMIME', 'FILECONTENTTYPE', 'HREF', 'TARGET', 'DESCRIPTION', 'DATE_CREATION', 'DATE_UPDATE', 'APPROVED'],
  ROOM_LINK: ['ID_ROOM', 'ID_LINK'],
  MESSAGE_LINK: ['ID_MESSAGE', 'ID_LINK'],
  USERS: ['ID_USER', 'USERNAME', 'LASTNAME', 'FIRSTNAME', 'EMAIL'],
  TEMPLATE: ['ID_TEMPLATE', 'TITLE', 'PATH'],
};

// The columns that the lists, the thread walks and the deletes look rows up by.
const INDEXED = [
  ['MESSAGE', 'ID_MESSAGE_PARENT'], ['MESSAGE', 'ID_MESSAGE_ROOT'], ['MESSAGE', 'DATE_CREATION'],
  ['ROOM_MESSAGE', 'ID_ROOM'], ['ROOM_MESSAGE', 'ID_MESSAGE'],
  ['ROOM_LINK', 'ID_ROOM'], ['ROOM_LINK', 'ID_LINK'],
  ['MESSAGE_LINK', 'ID_MESSAGE'], ['MESSAGE_LINK', 'ID_LINK'],
  ['FORUM_ROOM', 'ID_FORUM'], ['FORUM_ROOM', 'ID_ROOM'],
  ['USERS', 'USERNAME'],
];

// Settings of the shipped configuration file, as the server reads them.
function shippedConfig() {
  const values = {};
  for (const line of fs.readFileSync(path.join(repoRoot, 'site', 'tolva.conf'), 'utf8').split('\n')) {
    const m = /^\s*([A-Za-z_]+)\s*=\s*(.*?)\s*$/.exec(line);
    if (m && !line.trimStart().startsWith('#')) values[m[1]] = m[2];
  }
  return values;
}

function run(command, args, input) {
  const result = spawnSync(command, args, { input, encoding: 'utf8', timeout: 60_000, maxBuffer: 64 << 20 });
  if (result.error) throw result.error;
  return result;
}

// One engine behind a small surface: query() gives rows of "|"-joined text
// (Null as the empty text), fails() tells whether a statement was refused.
function sqliteEngine(file) {
  const exec = (sql) => run('sqlite3', ['-batch', '-bail', '-noheader', '-separator', '|', file], sql);
  return {
    name: 'SQLite',
    query(sql) {
      const r = exec(sql);
      assert.equal(r.status, 0, r.stderr);
      return r.stdout.split('\n').filter((l) => l !== '');
    },
    fails: (sql) => exec(sql).status !== 0,
    columns(table) {
      return this.query(`SELECT name FROM pragma_table_info('${table}') ORDER BY cid;`);
    },
    indexedFirstColumns(table) {
      return this.query(`SELECT ii.name FROM pragma_index_list('${table}') il, pragma_index_info(il.name) ii WHERE ii.seqno = 0;`);
    },
    columnType(table, column) {
      return this.query(`SELECT type FROM pragma_table_info('${table}') WHERE name = '${column}';`)[0];
    },
  };
}

function pgEngine(url, schema) {
  const exec = (sql) => run('psql', ['-X', '-q', '-A', '-t', '-F', '|', '-v', 'ON_ERROR_STOP=1', '-d', url], `SET search_path TO ${schema};\n${sql}`);
  return {
    name: 'PostgreSQL',
    query(sql) {
      const r = exec(sql);
      assert.equal(r.status, 0, r.stderr);
      return r.stdout.split('\n').filter((l) => l !== '' && l !== 'SET');
    },
    fails: (sql) => exec(sql).status !== 0,
    columns(table) {
      return this.query(`SELECT upper(column_name) FROM information_schema.columns
                         WHERE table_schema = '${schema}' AND table_name = lower('${table}') ORDER BY ordinal_position;`);
    },
    indexedFirstColumns(table) {
      return this.query(`SELECT upper(a.attname) FROM pg_index i
                         JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n ON n.oid = c.relnamespace
                         JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = i.indkey[0]
                         WHERE n.nspname = '${schema}' AND c.relname = lower('${table}');`);
    },
    columnType(table, column) {
      return this.query(`SELECT upper(data_type) FROM information_schema.columns
                         WHERE table_schema = '${schema}' AND table_name = lower('${table}') AND column_name = lower('${column}');`)[0];
    },
  };
}

// The checks every engine's database must pass right after initdb.
function schemaChecks(getEngine) {
  test('has the twelve tables with their columns in order', () => {
    const db = getEngine();
    for (const [table, columns] of Object.entries(TABLES)) {
      assert.deepEqual(db.columns(table), columns, table);
    }
  });

  test('comes with the forum statuses and room types', () => {
    const db = getEngine();
    const statuses = db.query('SELECT ID_FORUM_STATUS, DESCRIPTION, DISP_ORDER FROM FORUM_STATUS ORDER BY DISP_ORDER;')
      .map((r) => r.split('|'));
    assert.deepEqual(statuses.map((s) => s[0]), ['1', '2', '3', '4']);
    for (const [, description] of statuses) assert.notEqual(description, '');
    assert.deepEqual(db.query('SELECT ID_TYPE_ROOM, DESCRIPTION FROM TYPE_ROOM ORDER BY ID_TYPE_ROOM;'),
      ['1|Discussion room', '2|File room']);
  });

  test('holds the demo forum with a discussion room, a file room and a thread', () => {
    const db = getEngine();
    assert.deepEqual(db.query('SELECT ID_FORUM_STATUS, DEFAULT_ROOM, MODERATOR, ID_TEMPLATE, DATE_CLOSE FROM FORUM WHERE ID_FORUM = 1;'),
      ['2|1||1|']);
    assert.deepEqual(db.query('SELECT PATH FROM TEMPLATE WHERE ID_TEMPLATE = 1;'), ['forum']);
    assert.deepEqual(db.query(`SELECT r.ID_ROOM, r.ID_TYPE_ROOM FROM ROOM r JOIN FORUM_ROOM fr ON fr.ID_ROOM = r.ID_ROOM
                               WHERE fr.ID_FORUM = 1 ORDER BY r.ID_ROOM;`), ['1|1', '2|2']);
    // A first message has no parent and is its own root; a reply names both.
    assert.deepEqual(db.query(`SELECT m.ID_MESSAGE, m.ID_MESSAGE_PARENT, m.ID_MESSAGE_ROOT, u.USERNAME, rm.ID_ROOM
                               FROM MESSAGE m JOIN USERS u ON u.ID_USER = m.ID_AUTHOR
                               JOIN ROOM_MESSAGE rm ON rm.ID_MESSAGE = m.ID_MESSAGE ORDER BY m.ID_MESSAGE;`),
      ['1||1|demo|1', '2|1|1|demo|1']);
  });

  test('stores dates as dates', () => {
    const db = getEngine();
    const dayTypes = [db.columnType('FORUM', 'DATE_CREATION'), db.columnType('ROOM', 'DATE_UPDATE')];
    const momentTypes = [db.columnType('MESSAGE', 'DATE_CREATION'), db.columnType('LINK', 'DATE_UPDATE')];
    for (const t of dayTypes) assert.match(t, /^DATE$/);
    for (const t of momentTypes) assert.match(t, /^(DATETIME|TIMESTAMP)/);
    assert.deepEqual(db.query("SELECT DATE_CREATION FROM MESSAGE WHERE ID_MESSAGE = 1;"), ['2024-03-01 09:00:00']);
  });

  test('indexes the columns that rows are looked up by', () => {
    const db = getEngine();
    for (const [table, column] of INDEXED) {
      assert.ok(db.indexedFirstColumns(table).includes(column), `${table}.${column} has no index`);
    }
  });

  test('refuses a second row of an id or a user name', () => {
    const db = getEngine();
    assert.ok(db.fails("INSERT INTO USERS (ID_USER, USERNAME) VALUES (99, 'demo');"), 'second "demo" user stored');
    assert.ok(db.fails("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, SUBJECT) VALUES (1, 1, 'again');"), 'id 1 stored twice');
    assert.deepEqual(db.query("SELECT COUNT(*) FROM USERS WHERE USERNAME = 'demo';"), ['1']);
  });

  test('keeps long and non-ASCII texts whole', () => {
    const db = getEngine();
    const subject = 'é'.repeat(250);
    // (the sqlite3 shell turns CR LF of its input into LF, so the text uses LF)
    const body = 'line of text\n'.repeat(20000);
    db.query(`INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, NOTIFICATION)
              VALUES (50, 50, 1, '${subject}', '${body}', 'N');`);
    assert.deepEqual(db.query('SELECT SUBJECT, LENGTH(BODY) FROM MESSAGE WHERE ID_MESSAGE = 50;'), [`${subject}|${body.length}`]);
  });

  // Last: it takes the demo forum apart.
  test('lets a main row go while rows still point to it', () => {
    const db = getEngine();
    db.query('DELETE FROM FORUM WHERE ID_FORUM = 1; DELETE FROM ROOM WHERE ID_ROOM = 1; DELETE FROM MESSAGE WHERE ID_MESSAGE = 1;');
    assert.deepEqual(db.query('SELECT COUNT(*) FROM FORUM_ROOM WHERE ID_FORUM = 1;'), ['2']);
    assert.deepEqual(db.query('SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE_PARENT = 1;'), ['1']);
  });
}

describe('initdb on SQLite', () => {
  let dir;
  let engine;
  let roomFolders;
  before(async () => {
    const server = await startServer({ initdb: true });
    dir = fs.mkdtempSync(path.join(server.dir, '..', 'tolva-site-'));
    // the write-ahead log holds rows too until a checkpoint
    for (const name of fs.readdirSync(server.dir).filter((n) => n.startsWith('forum.db'))) {
      fs.copyFileSync(path.join(server.dir, name), path.join(dir, name));
    }
    roomFolders = ['Forum1/Room1', 'Forum1/Room2'].map((p) => fs.statSync(path.join(server.dir, 'upload', p), { throwIfNoEntry: false })?.isDirectory() ?? false);
    await server.stop();
    engine = sqliteEngine(path.join(dir, 'forum.db'));
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  schemaChecks(() => engine);

  test('creates the folders of the demo rooms', () => {
    assert.deepEqual(roomFolders, [true, true]);
  });
});

// The test script starts the PostgreSQL server; without it these tests fail.
const pgUrl = process.env.TOLVA_TEST_PG;
describe('initdb on PostgreSQL', () => {
  const schema = `tolva_site_${crypto.randomBytes(4).toString('hex')}`;
  let engine;

  before(async () => {
    if (!pgUrl) throw new Error('no PostgreSQL server: TOLVA_TEST_PG is not set');
    const created = run('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-d', pgUrl, '-c', `CREATE SCHEMA ${schema};`]);
    assert.equal(created.status, 0, created.stderr);
    // libpq's options parameter points the new database's tables at our schema.
    const sep = pgUrl.includes('?') ? '&' : '?';
    const connect = `${pgUrl}${sep}options=${encodeURIComponent(`-csearch_path=${schema}`)}`;
    const server = await startServer({ initdb: true, config: { ConnectString: connect } });
    await server.stop();
    engine = pgEngine(pgUrl, schema);
  });
  after(() => {
    if (pgUrl) run('psql', ['-X', '-q', '-d', pgUrl, '-c', `DROP SCHEMA IF EXISTS ${schema} CASCADE;`]);
  });

  schemaChecks(() => engine);
});

describe('the shipped site', () => {
  const shipped = shippedConfig();
  let server;
  let browser;
  before(async () => {
    server = await startServer({
      site: path.join(repoRoot, 'site', 'web'),
      initdb: true,
      config: { protect: shipped.protect, realm: shipped.realm },
    });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('start page links the demo forum, sign-in and administration', async () => {
    const page = await openPage(browser, `${server.url}/`);
    try {
      const links = await page.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
      assert.deepEqual(links.sort(), ['/admin', '/forum?ID_FORUM=1', '/signin']);
      assert.equal(await page.title(), 'Tolva forum');
    } finally {
      await page.context().close();
    }
  });

  test('protected paths ask for a login', async () => {
    assert.ok(shipped.protect.split(/\s+/).length >= 3);
    for (const p of shipped.protect.split(/\s+/)) {
      const res = await fetch(`${server.url}${p}`);
      assert.equal(res.status, 401, p);
      assert.match(res.headers.get('www-authenticate') ?? '', /^Basic realm=/, p);
    }
  });
});
