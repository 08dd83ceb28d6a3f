#pragma once
// WebView2.h includes this Windows SDK header, which mingw-w64 does not ship: the token an
// event registration returns, to remove the handler with later.
#ifndef __eventtoken_h__
#define __eventtoken_h__
typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
#endif
