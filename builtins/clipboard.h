// copy, cut and paste: text, images and objects through the clipboard
// board, or objects copied straight into another object.
//
//   ("copy" | "cut") [object list | text chunk] ["to" destination]
//   "paste"
//
// Objects travel on the clipboard as one object pickle (in the form that
// carries both stack-file versions); a single image also goes as its image
// file (its stored GIF, JPEG or PNG bytes, else PNG of its pixels). A
// picture alone pastes as a new image on the current card.
#ifndef KY_BUILTINS_CLIPBOARD_H
#define KY_BUILTINS_CLIPBOARD_H

#include <memory>

#include "script/statement.h"

class KyChunk;
class KyObject;
class KyVariableExpression;

enum : uint16_t {
  kKyParseErrorClipboardDestination = 63,
  kKyErrorClipboardPickle = 1,
  kKyErrorClipboardDestinationKind = 124,
  kKyErrorClipboardNoDestination = 125,
  kKyErrorClipboardNoObject = 126,
  kKyErrorClipboardMixedChunks = 640,
  kKyErrorClipboardNotField = 641,
};

class KyClipboardCmd : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  // Whether the source goes.
  virtual bool iscut() const = 0;

 private:
  struct Collected {
    KyObject *object;
    uint32_t part_id;
  };
  KyExecStatus copytoclipboard(Collected *p_objects, uint32_t p_count);
  KyExecStatus copyto(KyObject *p_destination, Collected *p_objects, uint32_t p_count);

  std::unique_ptr<KyChunk> m_objects;
  std::unique_ptr<KyChunk> m_destination;
  std::unique_ptr<KyVariableExpression> m_it;
};

class KyCopy : public KyClipboardCmd {
 public:
  bool iscut() const override { return false; }
};

class KyCut : public KyClipboardCmd {
 public:
  bool iscut() const override { return true; }
};

class KyPaste : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyVariableExpression> m_it;
};

// select ["the"] ["text"] ["of"] <objects>, select (before | after) ["text"]
// ["of"] <objects>, select empty: field text becomes the text selection,
// objects the object selection (the first chunk replaces it, later ones
// join it); "empty" empties both.
enum : uint16_t {
  kKyParseErrorSelectNothing = 364,
  kKyParseErrorSelectBadObject = 366,
  kKyErrorSelectChunk = 524,
};

class KySelect : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_chunks;
  uint32_t m_position = 3;  // kKyChunkSelectChunk
  bool m_text_of = false;
  bool m_empty = false;
};

void KyClipboardRegisterStatements();

#endif
