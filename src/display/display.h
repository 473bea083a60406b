// Customer display client: fixed-width text commands to the display
// service, sent without awaiting an answer.
#pragma once

enum {
    DISPLAY_CMDBUF_SIZE = 232,
    DISPLAY_HEAD_LEN = 20,  // "CMD " and the command name
    SHOWPRODUCT_LEN = 76,
    DISPLAYTEXT_LEN = 232,
    SHOWBALANCE_LEN = 50,
    FORM_LEN = 20,             // "showform" / "hideform": the head alone
    DISPLAY_BLANKED_LEN = 76,  // how far blank_nuls looks for terminators
};
