#pragma once

// The file formats that the import and export threads are given.
enum ContactFileFormat {
    FORMAT_VCARD = 1,
    FORMAT_CSV = 2,
    FORMAT_TXT = 3,
    FORMAT_HTML = 4,
};
