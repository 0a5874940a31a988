// The local page's files, embedded at build time.
#pragma once

extern const unsigned char kIndexHtml[];
extern const unsigned long kIndexHtml_size;
extern const unsigned char kAppJs[];
extern const unsigned long kAppJs_size;
