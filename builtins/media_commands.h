// The media commands:
//   play | prepare [stop] [step forward | step back] [pause] [resume]
//     [audioClip | videoClip] [card | background] [player] [id] [url] clip
//     [of | on object] [looping] [tempo t] [notes] [at point] [options text]
//   play stop                 -- stops the sound playing
//   play video path
//   prepare image object | prepare image file path
//   start | library ... and stop | release ... (start words: drag, editing,
//     moving, me, player, playing, recording, session, using, library)
//
// Audio clips play through the sound device (controls/audio_clip.h); a clip
// named by neither a clip nor a file is fetched as a URL. This build has no
// player objects and no movie back end: a movie that would need a player
// leaves "could not open video player" in the result, the movie commands
// that act on a playing player find none.
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_MEDIA_COMMANDS_H
#define KY_BUILTINS_MEDIA_COMMANDS_H

#include <memory>

#include "builtins/prepare_command.h"
#include "script/chunk.h"
#include "script/expression.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorPlayBadClip = 274,
  kKyParseErrorPlayBadLocation = 275,
  kKyParseErrorPlayBadOptions = 276,
  kKyParseErrorPlayBadTempo = 277,
  kKyParseErrorPlayBadObject = 278,
  kKyParseErrorStartBadObject = 388,
  kKyParseErrorStartNotWord = 389,
  kKyParseErrorStartNoWord = 390,
  kKyParseErrorStopBadObject = 401,
  kKyParseErrorStopNotWord = 402,
  kKyParseErrorStopNoWord = 403,
  kKyErrorPlayBadClip = 391,
  kKyErrorPlayBadLocation = 392,
  kKyErrorPlayBadOptions = 393,
  kKyErrorStartBadObject = 568,
  kKyErrorStartCantModify = 569,
  kKyErrorStartNotStartable = 570,
  kKyErrorStopBadObject = 575,
  kKyErrorStopNotGroup = 576,
  kKyErrorMediaSession = 749,
  kKyErrorMediaFontFile = 798,
};

class KyPlay : public KyStatement {
 public:
  // "prepare" readies what "play" would start.
  explicit KyPlay(KyStatementCode p_code);

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parseclauses(KyScriptCursor &p_cursor);
  KyExecStatus playaudio(KyEvalContext &x_context, KyStack *p_stack, const KyStringSlice &p_clip);
  KyExecStatus playvideo(KyEvalContext &x_context, KyStack *p_stack, const KyStringSlice &p_clip);
  bool targetstack(KyEvalContext &x_context, KyStack *&r_stack);

  std::unique_ptr<KyExpression> m_clip;
  std::unique_ptr<KyExpression> m_tempo;
  std::unique_ptr<KyExpression> m_notes;
  std::unique_ptr<KyExpression> m_at;
  std::unique_ptr<KyExpression> m_options;
  std::unique_ptr<KyChunk> m_object;
  uint32_t m_qualifier;
  bool m_prepare;
  bool m_video = false;
  bool m_player = false;
  bool m_pause = false;
  bool m_resume = false;
  bool m_step_forward = false;
  bool m_step_back = false;
  bool m_looping = false;
  bool m_stop = false;
  bool m_by_id = false;
  // "prepare image ...".
  std::unique_ptr<KyPrepareImage> m_image_form;
};

// start and library (which reads as "start using").
class KyLibrary : public KyStatement {
 public:
  explicit KyLibrary(KyStatementCode p_code);

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  uint16_t m_what;
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_stack_name;
  std::unique_ptr<KyExpression> m_font_file;
  bool m_globally = false;
};

// stop and release.
class KyRelease : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  uint16_t m_what = 0;
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_stack_name;
  std::unique_ptr<KyExpression> m_font_file;
};

void KyMediaRegisterStatements();

#endif
