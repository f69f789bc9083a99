#pragma once
// The link codes and acknowledgement codes of the "$PQDU" sentence protocol, shared by the
// message handler, the task table and the NTRIP client.

// PORT_ID: where a sentence came from or where an answer goes. Field 0 of a query is one of these
// (its output selector); a stored task keeps its source as one of them.
enum PORT_ID {
    PORT_SOURCE = 0,     // answer on the link the request came from
    PORT_UART = 1,       // the serial cable, "TTY3:"
    PORT_INTERNAL = 4,   // a task of the system itself; its outputs go nowhere
    PORT_BT = 5,         // Bluetooth, "COM8:"
    PORT_NTRIP = 100,    // the NTRIP caster
    PORT_NONE = 255,     // the selector of every non-query task
};

// ACK_CODE: the code field of "$PQDUR,ACK,<type>,<code>". Codes 7 and 10 are never sent.
enum ACK_CODE {
    ACK_OK = 0,             // accepted and done; also the answer to a repeated subscription
    ACK_BAD_CHECKSUM = 1,   // length, head, position of "*" or checksum wrong
    ACK_BAD_PARAM = 2,      // a field value that is not allowed (e.g. a Bluetooth query's selector)
    ACK_UNSUPPORTED = 3,    // type not in the table, or no handler for the letter
    ACK_NO_DATA = 4,        // nothing to answer from
    ACK_FAILED = 5,         // the requested operation failed
    ACK_BUSY = 6,           // a correction-link job is already running
    ACK_DEVICE_ERROR = 8,   // a device write, start, dial or upload failed
    ACK_FILE_ERROR = 9,     // opening, reading, writing or deleting a file failed
    ACK_TIMEOUT = 11,       // the GNSS board did not answer a one-shot query in time
    ACK_FORMAT_ERROR = 12,  // the sentence cannot be parsed, or a field is missing or not accepted
    ACK_BOARD_ERROR = 13,   // the GNSS board refused or did not acknowledge the commands
};
