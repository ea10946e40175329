// The command bridge: the page's calls to the shell and their answers. One header for the callers;
// each part lives in its own file:
//   invoke_key       the secret every call must carry
//   answers          the answer bodies and the resolver that answers a call once
//   classify_origin  where a call comes from (Local or Remote)
//   admission        which pages may call the shell's own commands
//   delivery         one call from key to dispatch
//   ipc_transport    the command scheme's requests and answers
//   install          the schemes, scripts and navigation policy of a webview
#pragma once

#include "platform/bridge/admission.h"
#include "platform/bridge/answers.h"
#include "platform/bridge/classify_origin.h"
#include "platform/bridge/delivery.h"
#include "platform/bridge/install.h"
#include "platform/bridge/invoke_key.h"
#include "platform/bridge/ipc_transport.h"
