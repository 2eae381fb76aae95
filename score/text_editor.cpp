/*
 * Starts the editor with an empty text in its buffer.
 */
#include "score/text_editor.h"

CTextEditor::CTextEditor() { m_buffer.SetText(""); }

CTextEditor::~CTextEditor() = default;
