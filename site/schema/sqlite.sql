-- Forum database for SQLite. Dates are ISO-8601 text; the declared types DATE
-- (a day) and DATETIME (a moment) tell the data layer to read them back as
-- dates. Ids are allocated by the components, never by the engine. No foreign
-- keys: the components delete a main row before the rows that point to it.

CREATE TABLE FORUM_STATUS (
  ID_FORUM_STATUS INTEGER NOT NULL PRIMARY KEY,
  DESCRIPTION     TEXT,
  DISP_ORDER      INTEGER
);

CREATE TABLE TYPE_ROOM (
  ID_TYPE_ROOM INTEGER NOT NULL PRIMARY KEY,
  DESCRIPTION  TEXT
);

CREATE TABLE TEMPLATE (
  ID_TEMPLATE INTEGER NOT NULL PRIMARY KEY,
  TITLE       VARCHAR(50),
  PATH        VARCHAR(250)
);

CREATE TABLE FORUM (
  ID_FORUM        INTEGER NOT NULL PRIMARY KEY,
  TITLE           VARCHAR(250),
  ID_FORUM_STATUS INTEGER,
  DEFAULT_ROOM    INTEGER,
  MODERATOR       VARCHAR(250),
  ID_TEMPLATE     INTEGER,
  DATE_CREATION   DATE,
  DATE_CLOSE      DATE
);

CREATE TABLE ROOM (
  ID_ROOM      INTEGER NOT NULL PRIMARY KEY,
  TITLE        VARCHAR(250),
  ID_TYPE_ROOM INTEGER,
  DATE_UPDATE  DATE
);

CREATE TABLE FORUM_ROOM (
  ID_FORUM INTEGER,
  ID_ROOM  INTEGER
);

CREATE TABLE USERS (
  ID_USER   INTEGER NOT NULL PRIMARY KEY,
  USERNAME  TEXT NOT NULL,
  LASTNAME  TEXT,
  FIRSTNAME TEXT,
  EMAIL     TEXT,
  CONSTRAINT USERS_USERNAME_KEY UNIQUE (USERNAME)
);

CREATE TABLE MESSAGE (
  ID_MESSAGE        INTEGER NOT NULL PRIMARY KEY,
  ID_MESSAGE_PARENT INTEGER,
  ID_MESSAGE_ROOT   INTEGER,
  ID_AUTHOR         INTEGER,
  SUBJECT           VARCHAR(250),
  BODY              TEXT,
  DATE_CREATION     DATETIME,
  NOTIFICATION      VARCHAR(1),
  APPROVED          VARCHAR(1)
);

CREATE TABLE ROOM_MESSAGE (
  ID_ROOM    INTEGER,
  ID_MESSAGE INTEGER
);

CREATE TABLE LINK (
  ID_LINK         INTEGER NOT NULL PRIMARY KEY,
  ID_AUTHOR       INTEGER,
  FILENAME        VARCHAR(255),
  FILESIZE        INTEGER,
  FILETYPEMIME    TEXT,
  FILECONTENTTYPE TEXT,
  HREF            VARCHAR(255),
  TARGET          TEXT,
  DESCRIPTION     VARCHAR(255),
  DATE_CREATION   DATETIME,
  DATE_UPDATE     DATETIME,
  APPROVED        VARCHAR(1)
);

CREATE TABLE ROOM_LINK (
  ID_ROOM INTEGER,
  ID_LINK INTEGER
);

CREATE TABLE MESSAGE_LINK (
  ID_MESSAGE INTEGER,
  ID_LINK    INTEGER
);

-- The highest id each table has given (TABLE_NAME in upper case), moved by
-- every new id in the transaction that stores its row: an id is never given
-- twice, even after its row is deleted. A table without a row here starts
-- from its own highest id.
CREATE TABLE ID_COUNTER (
  TABLE_NAME VARCHAR(128) NOT NULL PRIMARY KEY,
  LAST_ID    INTEGER NOT NULL
);

-- The counts each room's list shows, kept by every write that changes them
-- (threads and replies, the ones waiting for the moderator apart; a file
-- room counts its entries as threads). "tolva-server recount" rebuilds them.
CREATE TABLE ROOM_COUNT (
  ID_ROOM         INTEGER NOT NULL PRIMARY KEY,
  THREADS         INTEGER NOT NULL DEFAULT 0,
  REPLIES         INTEGER NOT NULL DEFAULT 0,
  WAITING_THREADS INTEGER NOT NULL DEFAULT 0,
  WAITING_REPLIES INTEGER NOT NULL DEFAULT 0
);

-- The thread tree is walked by parent and by root; the lists sort by date.
-- Parent first, then date and id: the threads (a null parent) in list
-- order, with the author and approval the list filters on, read from
-- the index alone.
CREATE INDEX MESSAGE_PARENT_IDX ON MESSAGE (ID_MESSAGE_PARENT, DATE_CREATION, ID_MESSAGE, ID_AUTHOR, APPROVED);
CREATE INDEX MESSAGE_ROOT_IDX ON MESSAGE (ID_MESSAGE_ROOT);
CREATE INDEX MESSAGE_DATE_IDX ON MESSAGE (DATE_CREATION);
-- A post sent again is found by its author and subject, however many
-- messages the hour or the room holds.
CREATE INDEX MESSAGE_AUTHOR_IDX ON MESSAGE (ID_AUTHOR, SUBJECT, DATE_CREATION);
-- Association rows are read from either side and deleted by either side;
-- each index holds both ids, so a room is counted or probed in the index.
CREATE INDEX ROOM_MESSAGE_ROOM_IDX ON ROOM_MESSAGE (ID_ROOM, ID_MESSAGE);
CREATE INDEX ROOM_MESSAGE_MESSAGE_IDX ON ROOM_MESSAGE (ID_MESSAGE, ID_ROOM);
CREATE INDEX ROOM_LINK_ROOM_IDX ON ROOM_LINK (ID_ROOM, ID_LINK);
CREATE INDEX ROOM_LINK_LINK_IDX ON ROOM_LINK (ID_LINK, ID_ROOM);
CREATE INDEX MESSAGE_LINK_MESSAGE_IDX ON MESSAGE_LINK (ID_MESSAGE);
CREATE INDEX MESSAGE_LINK_LINK_IDX ON MESSAGE_LINK (ID_LINK);
CREATE INDEX FORUM_ROOM_FORUM_IDX ON FORUM_ROOM (ID_FORUM);
CREATE INDEX FORUM_ROOM_ROOM_IDX ON FORUM_ROOM (ID_ROOM);
-- A download finds the rows that name its file by the name.
CREATE INDEX LINK_FILENAME_IDX ON LINK (FILENAME);
-- A file room that holds most entries is paged by walking its entries in
-- date order, or through the authors by name and each author's entries, the
-- unknown value first as both engines sort it.
CREATE INDEX LINK_DATE_IDX ON LINK (DATE_UPDATE, ID_LINK);
CREATE INDEX LINK_AUTHOR_IDX ON LINK (ID_AUTHOR, ID_LINK);
CREATE INDEX USERS_LASTNAME_IDX ON USERS (LASTNAME, ID_USER);

-- Each message's room and author's last name, the keys a list page walks
-- by, are added by the server on the database's first list page (or by
-- "tolva-server recount") with the triggers that keep them and their
-- indexes: one text for a new database and an older one.

INSERT INTO FORUM_STATUS (ID_FORUM_STATUS, DESCRIPTION, DISP_ORDER) VALUES (1, 'Inactive', 1);
INSERT INTO FORUM_STATUS (ID_FORUM_STATUS, DESCRIPTION, DISP_ORDER) VALUES (2, 'Open', 2);
INSERT INTO FORUM_STATUS (ID_FORUM_STATUS, DESCRIPTION, DISP_ORDER) VALUES (3, 'Closed to new posts', 3);
INSERT INTO FORUM_STATUS (ID_FORUM_STATUS, DESCRIPTION, DISP_ORDER) VALUES (4, 'Archived', 4);

INSERT INTO TYPE_ROOM (ID_TYPE_ROOM, DESCRIPTION) VALUES (1, 'Discussion room');
INSERT INTO TYPE_ROOM (ID_TYPE_ROOM, DESCRIPTION) VALUES (2, 'File room');
