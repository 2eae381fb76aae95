/*
 * Runs or merely finds command handlers by walking message-map tables, and carries the state that
 * update handlers set. OnCmdMsg here looks no further than the object's own class chain, so a
 * longer route comes from overrides. DoUpdate sends the CCmdUI itself as the extra argument, then
 * may repeat the lookup with an info record, which finds a command's handler without running it.
 */
#include "platform/framework/cmd_target.h"

#include "platform/framework/wait_cursor.h"
#include "platform/framework/wnd.h"

const MessageMap* CCmdTarget::GetThisMessageMap() {
  static const MessageMapEntry entries[] = {{0, 0, 0, 0, MsgKind::End, nullptr}};
  static const MessageMap map = {nullptr, entries};
  return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  return DispatchCmd(id, code, extra, info);
}

BOOL CCmdTarget::DispatchCmd(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
    for (const MessageMapEntry* e = map->entries; e->kind != MsgKind::End; ++e) {
      if (e->kind == MsgKind::Reflect) continue;  // only ever reached through OnChildNotify
      if (e->message != WM_COMMAND || e->code != code || id < e->idFirst || id > e->idLast) continue;
      if (e->kind == MsgKind::UpdateUI) {
        auto* ui = static_cast<CCmdUI*>(extra);
        if (!ui) continue;
        if (info) {
          info->pTarget = this;
          return TRUE;
        }
        // Cleared before the call, so only a ContinueRouting made by this very handler keeps the
        // search going.
        ui->m_bContinueRouting = FALSE;
        e->thunk(this, {WM_COMMAND, id, reinterpret_cast<LPARAM>(ui)});
        if (!ui->m_bContinueRouting) return TRUE;
        continue;
      }
      if (info) {
        info->pTarget = this;
        return TRUE;
      }
      const LRESULT r = e->thunk(this, {WM_COMMAND, id, 0});
      // A CommandEx handler that returns 0 declines the command, and the scan goes on with later
      // entries and base maps.
      if (e->kind == MsgKind::CommandEx && !r) continue;
      return TRUE;
    }
    if (!map->base) break;
  }
  return FALSE;
}

void CCmdTarget::BeginWaitCursor() { platform::framework::DoWaitCursor(1); }
void CCmdTarget::EndWaitCursor() { platform::framework::DoWaitCursor(-1); }
void CCmdTarget::RestoreWaitCursor() { platform::framework::DoWaitCursor(0); }

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on;
  m_bEnableChanged = TRUE;
}
void CCmdUI::SetCheck(int check) { m_nCheck = check; }
void CCmdUI::SetRadio(BOOL on) { m_nCheck = on ? 1 : 0; }
void CCmdUI::SetText(const char* text) {
  m_strText = text ? text : "";
  m_bTextSet = true;
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (!target) return FALSE;
  // Enable sets this flag, so FALSE after the routing means that no handler chose a state; one
  // that only calls SetCheck still gets the lookup below.
  m_bEnableChanged = FALSE;
  const BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (disableIfNoHandler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info;
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &info));
  }
  return handled;
}
