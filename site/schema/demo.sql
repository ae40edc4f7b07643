-- Demo rows of the sample site, loaded after the engine's schema. Plain
-- INSERTs with ISO date literals, so one script serves every engine.

INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (1, 'Forum page', 'forum');

INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM, MODERATOR, ID_TEMPLATE, DATE_CREATION, DATE_CLOSE)
VALUES (1, 'Tolva demo forum', 2, 1, NULL, 1, '2024-03-01', NULL);

INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM, DATE_UPDATE) VALUES (1, 'General discussion', 1, '2024-03-01');
INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM, DATE_UPDATE) VALUES (2, 'Shared files', 2, '2024-03-01');
INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 1);
INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 2);

-- The member that ./scripts/run creates signs in as "demo" and finds this row.
INSERT INTO USERS (ID_USER, USERNAME, LASTNAME, FIRSTNAME, EMAIL) VALUES (1, 'demo', 'Member', 'Demo', NULL);

INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, DATE_CREATION, NOTIFICATION, APPROVED)
VALUES (1, NULL, 1, 1, 'Welcome to the forum',
        'This is the first thread of the demo forum. Sign in to reply, start a thread of your own or share a file in the file room.',
        '2024-03-01 09:00:00', 'N', NULL);
INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, DATE_CREATION, NOTIFICATION, APPROVED)
VALUES (2, 1, 1, 1, 'Re: Welcome to the forum',
        'Replies hang below the message they answer; open the thread to see them all.',
        '2024-03-01 09:30:00', 'N', NULL);
INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, 1);
INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, 2);
-- The kept counts of the rows above ("tolva-server recount" makes them again).
INSERT INTO ROOM_COUNT (ID_ROOM, THREADS, REPLIES, WAITING_THREADS, WAITING_REPLIES) VALUES (1, 1, 1, 0, 0);
-- New ids continue after the demo rows, even when a demo row is deleted first.
INSERT INTO ID_COUNTER (TABLE_NAME, LAST_ID) VALUES ('TEMPLATE', 1);
INSERT INTO ID_COUNTER (TABLE_NAME, LAST_ID) VALUES ('FORUM', 1);
INSERT INTO ID_COUNTER (TABLE_NAME, LAST_ID) VALUES ('ROOM', 2);
INSERT INTO ID_COUNTER (TABLE_NAME, LAST_ID) VALUES ('USERS', 1);
INSERT INTO ID_COUNTER (TABLE_NAME, LAST_ID) VALUES ('MESSAGE', 2);
