-- A small address book: a full person, a person with only an organisation, birthdays of 0 and
-- NULL, and a second person of the first one's name. Birthdays and dates are seconds from
-- 2001-01-01 00:00:00 UTC, kept as text the way the phone keeps them.
INSERT INTO ABPerson (ROWID, First, Last, Middle, Prefix, Suffix, Organization, Department, JobTitle,
    Note, Birthday, Nickname)
VALUES (1, 'Ann', 'Lee', NULL, 'Dr', 'Jr', 'Acme', 'R&D', 'Boss', 'Met at the fair
call in spring', '-650894400', 'Annie');
INSERT INTO ABPerson (ROWID, Organization) VALUES (2, 'Lonely Org');
INSERT INTO ABPerson (ROWID, First, Last, Birthday) VALUES (3, 'Bob', 'Zero', '0');
INSERT INTO ABPerson (ROWID, First, Last, Birthday) VALUES (4, 'Carl', 'Null', NULL);
INSERT INTO ABPerson (ROWID, First, Last, Prefix, Suffix, Nickname) VALUES (5, 'Ann', 'Lee', 'Dr', 'Jr', 'Twin');

INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Mobile>!$_'), (2, 'Boat'), (3, '_$!<Work>!$_'),
    (4, '_$!<Home>!$_'), (5, '_$!<HomePage>!$_'), (6, '_$!<Mother>!$_'), (7, '_$!<Anniversary>!$_');
INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'City'), (3, 'ZIP'),
    (4, 'CountryCode'), (5, 'service'), (6, 'username');

INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES
    (10, 1, 3, 0, 1, '+1 555 0100'),
    (11, 1, 3, 1, 2, '+1 555 0101'),
    (12, 1, 4, 0, 3, 'ann@acme.example'),
    (13, 1, 5, 0, 4, NULL),
    (14, 1, 13, 0, 3, NULL),
    (15, 1, 22, 0, 5, 'https://ann.example'),
    (16, 1, 23, 0, 6, 'Mary Lee'),
    (17, 1, 12, 0, 7, '297086400'),
    (18, 1, 99, 0, 1, 'not a property the import knows'),
    (19, 1, 3, 2, NULL, 'a number without label'),
    (20, 5, 3, 0, 1, '+1 555 0199');
INSERT INTO ABMultiValueEntry (parent_id, key, value) VALUES
    (13, 1, '1 Main St'), (13, 2, 'Springfield'), (13, 3, '12345'), (13, 4, 'us'),
    (14, 5, 'MSN'), (14, 6, 'ann.lee');
