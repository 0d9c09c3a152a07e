/*
 * Parses and runs the statements that play or prepare clips, put stacks and font files into use
 * and take them out again, and open or close a group for editing. Each of the three statement
 * classes reads its words and expressions into members in parse, and exec evaluates them later
 * against the context, so parse settles the form and exec the values. The forms share
 * Kydefaultstack as the place to look when no object is given, and the sound forms share
 * Kycurrentsound. Failures take two routes: an error added at the statement's position with an
 * error status, or a text in the result with a normal status, which lets the script go on.
 * KyMediaRegisterStatements has to run before a script can use these statements.
 */
#include "builtins/media_commands.h"

#include <string>

#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "controls/audio.h"
#include "controls/audio_clip.h"
#include "controls/video_clip.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/global_settings.h"
#include "script/keywords.h"
#include "script/property.h"
#include "services/files.h"
#include "services/processes.h"
#include "services/security.h"
#include "text/font.h"

namespace {

// Words of the play table.
enum : uint16_t {
  // These numbers are handed to skiptoken as the word wanted within the play keyword class, so
  // they must agree with the entries of that table.
  kPlayAudioClip = 1,
  kPlayBack = 2,
  kPlayForward = 3,
  kPlayLooping = 4,
  kPlayOptions = 5,
  kPlayPause = 6,
  kPlayPlayer = 7,
  kPlayResume = 8,
  kPlayStep = 9,
  kPlayStop = 10,
  kPlayTempo = 11,
  kPlayVideoClip = 12,
  kPlayVideo = 13,
};

// Words of the start table.
enum : uint16_t {
  // KyLibrary and KyRelease compare these with the which field of the entry that lookup finds, so
  // both statements depend on the numbers matching the start table. Zero is not used here, which
  // lets KyLibrary take it to mean that no word has been read yet.
  kStartDrag = 1,
  kStartEditing = 2,
  kStartMoving = 3,
  kStartPlayer = 4,
  kStartPlaying = 5,
  kStartRecording = 6,
  kStartSession = 7,
  kStartUsing = 8,
};

// A text this long or longer is movie data, not a path.
constexpr uint32_t kDataLength = 4096;
// The delay given to the screen's timer when playaudio hands it the current clip.
constexpr uint32_t kPollMilliseconds = 250;

// The chains of tries in KyPlay::parse count on a miss leaving the cursor where it was, so that
// the next word can be tried on the same token.
bool SkipPlayWord(KyScriptCursor &p_cursor, uint16_t p_which) {
  return p_cursor.skiptoken(kKyKeywordClassPlay, kKyTokenTypePlain, p_which) == kKyParseStatusNormal;
}

// The expression's value as text; false when it does not evaluate.
bool EvalText(KyExpression *p_expression, KyEvalContext &x_context, std::string &r_text) {
  if (!p_expression->eval(x_context) || !x_context.ensurestring()) return false;
  const KyStringSlice t_text = x_context.getstring();
  // The characters are copied because the slice points into the context, whose value later steps
  // replace. TemporaryAudioClip, for one, still needs the source text after KyUrlGet has put the
  // fetched data there.
  r_text.assign(t_text.chars, t_text.length);
  return true;
}

// The slice borrows the string's characters, so the string must outlive it and stay unchanged
// meanwhile. KyPlay::exec keeps its clip text in a local for the whole of playaudio or playvideo
// for this reason.
KyStringSlice SliceOf(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

// A stack word (or "this" / "current") begins a stack reference.
bool AtStackReference(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return false;
  const KyStringSlice t_token = p_cursor.gettoken();
  // The token must be an identifier as well as match, so a token of another kind with the same
  // text is left to be read as a stack name.
  const bool t_stack = t_kind == kKyCharClassIdentifier &&
                       (t_token.isequalto(KyStringSliceFromCString("stack")) ||
                        t_token.isequalto(KyStringSliceFromCString("this")) ||
                        t_token.isequalto(KyStringSliceFromCString("current")));
  // This is only a look ahead: the token goes back so that KyStatementParseObject reads the
  // reference from its first word.
  p_cursor.backup();
  return t_stack;
}

// The using clause of start and stop: a stack reference, a font file, or a
// stack name.
bool ParseUsing(KyScriptCursor &p_cursor, bool p_globally_allowed, std::unique_ptr<KyChunk> &r_object,
                std::unique_ptr<KyExpression> &r_font_file, std::unique_ptr<KyExpression> &r_stack_name,
                bool &r_globally) {
  // One of the three outputs is filled on success, and exec tells the forms apart by which pointer
  // is set.
  if (AtStackReference(p_cursor)) return KyStatementParseObject(p_cursor, r_object, kKyParseErrorStartBadObject);
  if (KyStatementSkipWord(p_cursor, "font")) {
    if (!KyStatementSkipWord(p_cursor, "file")) {
      KyParseErrorAdd(kKyParseErrorStartBadObject, p_cursor);
      return false;
    }
    if (!KyStatementParseExpression(p_cursor, r_font_file, kKyParseErrorStartBadObject)) return false;
    // When the caller does not allow the word it is not even tried, so it stays unread on the
    // line.
    if (p_globally_allowed && KyStatementSkipWord(p_cursor, "globally")) r_globally = true;
    return true;
  }
  return KyStatementParseExpression(p_cursor, r_stack_name, kKyParseErrorStartBadObject);
}

// The stack the using clause names: the reference, or a stack found by
// name from the default stack.
KyStack *UsingStack(KyChunk *p_object, KyExpression *p_name, KyEvalContext &x_context) {
  if (p_object != nullptr) {
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    // A return of 0 counts as failure, and the type is checked before the cast below. No error is
    // added for a wrong object; the callers add their own, since start and stop report different
    // codes.
    if (p_object->getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr ||
        t_object->gettype() != kKyObjectTypeStack)
      return nullptr;
    return static_cast<KyStack *>(t_object);
  }
  std::string t_name;
  // The name is evaluated before the default stack is tested, so an expression with side effects
  // runs even when there is no stack to search from.
  if (p_name == nullptr || !EvalText(p_name, x_context, t_name) || Kydefaultstack == nullptr) return nullptr;
  return Kydefaultstack->findstackbyname(SliceOf(t_name));
}

// The font file path in its native form; null (798 added) when the
// expression does not evaluate.
char *FontFilePath(KyExpression *p_path, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  std::string t_path;
  if (!EvalText(p_path, x_context, t_path)) {
    KyExecErrorAdd(kKyErrorMediaFontFile, p_line, p_column);
    return nullptr;
  }
  // The caller owns the returned path and releases it with KyMemoryFree.
  return KySystemResolveNativePath(t_path.c_str());
}

// The audio clip the text names in the stack: by ordinal, id or name, then
// by name or number through the stack's family.
KyAudioClip *FindAudioClip(KyStack *p_stack, const KyStringSlice &p_text, bool p_by_id) {
  KyObject *t_clip = p_stack->getchildbyordinal(p_by_id ? kKyChunkFormById : kKyChunkFormByExpression, p_text,
                                                kKyObjectTypeAudioClip);
  // The second search needs a name object, which is made for this lookup alone and released
  // straight after it. It also runs when an id was asked for and not found.
  if (t_clip == nullptr) {
    KyName *t_name = nullptr;
    if (KyNameCreateWithSlice(p_text, t_name)) {
      t_clip = p_stack->getobjectbyname(kKyObjectTypeAudioClip, t_name);
      KyNameRelease(t_name);
    }
  }
  // The lookup returns a plain object, so its type is confirmed before the cast.
  return t_clip != nullptr && t_clip->gettype() == kKyObjectTypeAudioClip ? static_cast<KyAudioClip *>(t_clip)
                                                                         : nullptr;
}

// A temporary clip of the sound in the file of that path, else of the
// URL's data; null with the result set when there is none or it is
// unreadable (r_unreadable then).
KyAudioClip *TemporaryAudioClip(const std::string &p_source, KyEvalContext &x_context, bool &r_unreadable) {
  // Null has two meanings for playaudio: with this flag set the statement fails, without it the
  // statement ends normally.
  r_unreadable = false;
  // Held by a smart pointer until the end, so that each early return below frees the clip.
  std::unique_ptr<KyAudioClip> t_clip(KyAudioClipNew(nullptr));
  if (t_clip == nullptr) return nullptr;
  // The mark is what playaudio later asks for to decide whether a prepared clip is its own to
  // delete.
  t_clip->settemporary();
  bool t_imported = false;
  // A file that opens settles the source: if its import fails, the text is not tried as a URL
  // afterwards.
  KyStream *t_file = KySystemOpenFile(p_source.c_str(), "rb", true, 0);
  if (t_file != nullptr) {
    t_imported = t_clip->import(p_source.c_str(), t_file);
    KyStreamClose(t_file);
  } else {
    // The URL travels through the context: the text is put there, KyUrlGet works on it, and the
    // data is read back from the same place.
    if (!x_context.copyslice(SliceOf(p_source))) return nullptr;
    KyUrlGet(x_context);
    if (!x_context.ensurestring() || x_context.getstring().length == 0) {
      KyResultSetText("no data in audioClip");
      return nullptr;
    }
    const KyStringSlice t_data = x_context.getstring();
    // The bytes still belong to the context here, so nothing may evaluate between taking the slice
    // and this import.
    t_imported = t_clip->import(p_source.c_str(), reinterpret_cast<const uint8_t *>(t_data.chars), t_data.length);
  }
  if (!t_imported) {
    KyResultSetText("error reading audioClip");
    r_unreadable = true;
    return nullptr;
  }
  // Ownership passes to the caller, as a raw pointer like the one FindAudioClip returns for a clip
  // that the stack keeps.
  return t_clip.release();
}

}  // namespace

// ---------------------------------------------------------------------------
// play and prepare

KyPlay::KyPlay(KyStatementCode p_code) : m_qualifier(kKyCardQualifierCard), m_prepare(p_code == kKyStatementPrepare) {}

KyParseStatus KyPlay::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (m_prepare) {
    std::unique_ptr<KyPrepareImage> t_image = KyMakeOwned<KyPrepareImage>();
    if (t_image == nullptr) return kKyParseStatusError;
    // Three outcomes matter: an error ends the parse, a normal status means the image form took
    // the statement, and anything else means it was not that form, so the words are read as for
    // play.
    const KyParseStatus t_status = t_image->parse(p_cursor);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status == kKyParseStatusNormal) {
      m_image_form = std::move(t_image);
      return t_status;
    }
  }
  // This form takes one expression and none of the later clauses, so it returns without going
  // through parseclauses.
  if (SkipPlayWord(p_cursor, kPlayVideo)) {
    m_video = true;
    return KyStatementParseExpression(p_cursor, m_clip, kKyParseErrorPlayBadClip) ? kKyParseStatusNormal
                                                                                   : kKyParseStatusError;
  }
  // The words come in any order, each at most once in effect.
  for (bool t_more = true; t_more;) {
    if (SkipPlayWord(p_cursor, kPlayStep)) {
      // Stepping applies to movies, so the word selects the movie form even when neither direction
      // follows it.
      m_video = true;
      if (SkipPlayWord(p_cursor, kPlayForward))
        m_step_forward = true;
      else if (SkipPlayWord(p_cursor, kPlayBack))
        m_step_back = true;
    } else if (SkipPlayWord(p_cursor, kPlayPause)) {
      m_pause = true;
    } else if (SkipPlayWord(p_cursor, kPlayResume)) {
      m_resume = true;
    } else if (SkipPlayWord(p_cursor, kPlayStop)) {
      m_stop = true;
    } else if (SkipPlayWord(p_cursor, kPlayAudioClip)) {
    } else if (SkipPlayWord(p_cursor, kPlayVideoClip)) {
      m_video = true;
    } else if (KyStatementSkipWord(p_cursor, "background") || KyStatementSkipWord(p_cursor, "bg")) {
      m_qualifier = kKyCardQualifierBackground;
    } else if (KyStatementSkipCardWord(p_cursor)) {
      m_qualifier = kKyCardQualifierCard;
    } else if (SkipPlayWord(p_cursor, kPlayPlayer)) {
      m_player = true;
    } else if (KyStatementSkipWord(p_cursor, "id")) {
      m_by_id = true;
    } else {
      // The first token that is none of these words ends the loop and is left for parseclauses,
      // where it normally begins the clip.
      t_more = false;
    }
  }
  // A plain "play stop" is complete here. With videoClip or player the parse goes on, because a
  // clip may still follow.
  if (m_stop && !m_video && !m_player) return kKyParseStatusNormal;
  return parseclauses(p_cursor);
}

KyParseStatus KyPlay::parseclauses(KyScriptCursor &p_cursor) {
  KyStatementSkipWord(p_cursor, "url");
  {
    // The clip is optional, so it is parsed on trial with errors silenced. On failure the partial
    // expression is dropped and the cursor goes back, and the code below decides whether a missing
    // clip is allowed. The inner block ends the silence, so that errors found later are reported
    // again.
    KyScriptCursor t_before(p_cursor);
    KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
    if (p_cursor.parseexpression(false, true, m_clip) != kKyParseStatusNormal) {
      m_clip.reset();
      p_cursor.copyposition(t_before);
    }
  }
  if (m_clip == nullptr) {
    // A step, stop, pause or resume can do without a clip, and so can a statement that ends here:
    // a bare "play" parses, and exec then does no more than stop the sound.
    if (m_step_forward || m_step_back || m_stop || m_pause || m_resume || KyStatementAtLineEnd(p_cursor))
      return kKyParseStatusNormal;
    KyParseErrorAdd(kKyParseErrorPlayBadClip, p_cursor);
    return kKyParseStatusError;
  }
  if (KyStatementSkipWord(p_cursor, "of") || KyStatementSkipWord(p_cursor, "on")) {
    if (!KyStatementParseObject(p_cursor, m_object, kKyParseErrorPlayBadObject)) return kKyParseStatusError;
  }
  if (SkipPlayWord(p_cursor, kPlayLooping)) m_looping = true;
  if (!m_video) {
    if (SkipPlayWord(p_cursor, kPlayTempo) &&
        !KyStatementParseExpression(p_cursor, m_tempo, kKyParseErrorPlayBadTempo))
      return kKyParseStatusError;
    // What remains is tried as the notes in the same quiet way. Text that does not parse is not an
    // error here; the cursor returns to its start and the caller finds it unread.
    if (!KyStatementAtLineEnd(p_cursor)) {
      KyScriptCursor t_before(p_cursor);
      KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
      if (p_cursor.parseexpression(false, true, m_notes) != kKyParseStatusNormal) {
        m_notes.reset();
        p_cursor.copyposition(t_before);
      }
    }
    return kKyParseStatusNormal;
  }
  // The order is fixed: a location written after the options is not looked for and stays on the
  // line.
  if (KyStatementSkipWord(p_cursor, "at") &&
      !KyStatementParseExpression(p_cursor, m_at, kKyParseErrorPlayBadLocation))
    return kKyParseStatusError;
  if (SkipPlayWord(p_cursor, kPlayOptions) &&
      !KyStatementParseExpression(p_cursor, m_options, kKyParseErrorPlayBadOptions))
    return kKyParseStatusError;
  return kKyParseStatusNormal;
}

KyExecStatus KyPlay::exec(KyEvalContext &x_context) {
  KyResultClear();
  if (m_image_form != nullptr) return m_image_form->exec(x_context, m_line, m_column);
  const bool t_movie = m_video || m_player;
  // Each sound form silences the current clip before anything else, prepare included. For "play
  // stop" this is the whole effect, since it has no clip and returns just below.
  if (!t_movie) KyAudioClipPlayingStop();
  // No player plays in this build, so the movie forms without a clip end
  // here as well.
  if (m_clip == nullptr) return kKyExecStatusNormal;
  KyStack *t_stack = nullptr;
  if (!targetstack(x_context, t_stack)) return kKyExecStatusError;
  std::string t_clip;
  if (!EvalText(m_clip.get(), x_context, t_clip)) {
    KyExecErrorAdd(kKyErrorPlayBadClip, m_line, m_column);
    return kKyExecStatusError;
  }
  // The same test that spared the sound above picks the branch, so "player" goes to playvideo even
  // without videoClip.
  if (t_movie) return playvideo(x_context, t_stack, SliceOf(t_clip));
  return playaudio(x_context, t_stack, SliceOf(t_clip));
}

bool KyPlay::targetstack(KyEvalContext &x_context, KyStack *&r_stack) {
  r_stack = Kydefaultstack;
  if (m_object != nullptr) {
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorPlayBadClip, t_object, t_part))
      return false;
    // Any object will do after "of" or "on"; a card or a button, for example, stands for the stack
    // that holds it.
    r_stack = t_object->getstack();
  }
  // This covers both ways to have no stack: no default stack when no object was given, and an
  // object that belongs to none.
  if (r_stack == nullptr) {
    KyExecErrorAdd(kKyErrorPlayBadClip, m_line, m_column);
    return false;
  }
  return true;
}

KyExecStatus KyPlay::playaudio(KyEvalContext &x_context, KyStack *p_stack, const KyStringSlice &p_clip) {
  // Without a sound device the statement does nothing and succeeds, before the clip is even looked
  // up, so a misnamed clip goes unreported there.
  if (!KyAudioClip::isavailable()) return kKyExecStatusNormal;
  KyAudioClip *t_clip = FindAudioClip(p_stack, p_clip, m_by_id);
  if (t_clip == nullptr) {
    bool t_unreadable = false;
    t_clip = TemporaryAudioClip(std::string(p_clip.chars, p_clip.length), x_context, t_unreadable);
    // Data that was found but could not be imported fails the statement; finding no data leaves
    // only the result text.
    if (t_clip == nullptr) return t_unreadable ? kKyExecStatusError : kKyExecStatusNormal;
  }
  if (m_prepare) {
    // Readied, not sounded: a clip made for the occasion has nothing to
    // keep it.
    t_clip->prepare();
    // A clip found in the stack belongs to the stack and must not be deleted here.
    if (t_clip->istemporary()) delete t_clip;
    return kKyExecStatusNormal;
  }
  // The clip is made current and its looping set before KyAudioClipPlayingRelease is called.
  // Comparing Kycurrentsound again afterwards keeps a clip that is no longer current from being
  // handed to the timer.
  Kycurrentsound = t_clip;
  KyAudioClip::setlooping(m_looping);
  KyAudioClipPlayingRelease();
  if (Kycurrentsound == t_clip && Kyscreen != nullptr) Kyscreen->addtimer(t_clip, Kyname_internal, kPollMilliseconds);
  return kKyExecStatusNormal;
}

KyExecStatus KyPlay::playvideo(KyEvalContext &x_context, KyStack *p_stack, const KyStringSlice &p_clip) {
  KyProcessCleanup();
  // No player plays: what would act on one reports that none does.
  if (m_pause || m_stop || m_step_forward || m_step_back) {
    KyResultSetText("videoClip is not playing");
    return kKyExecStatusNormal;
  }
  // Set only when a clip of the stack is written out; t_temporary then tells the exits below that
  // the file must be deleted as well as its path freed.
  char *t_file = nullptr;
  bool t_temporary = false;
  KyObject *t_found = p_stack->getchildbyordinal(m_by_id ? kKyChunkFormById : kKyChunkFormByExpression, p_clip,
                                                 kKyObjectTypeVideoClip);
  if (t_found != nullptr && t_found->gettype() == kKyObjectTypeVideoClip) {
    t_file = static_cast<KyVideoClip *>(t_found)->writetempfile();
    if (t_file == nullptr) {
      KyResultSetText("no data in videoClip");
      return kKyExecStatusNormal;
    }
    t_temporary = true;
  } else {
    const std::string t_text(p_clip.chars, p_clip.length);
    // The length is tested first, so that a long text is not used as a path. With 4095 characters
    // the text is tried as a file and then as a URL; with 4096 it goes straight to the temporary
    // file as data.
    if (p_clip.length < kDataLength && KySystemFileExists(t_text.c_str(), true)) {
      // An existing movie file is played where it is.
    } else {
      if (p_clip.length < kDataLength) {
        if (!x_context.copyslice(p_clip)) return kKyExecStatusError;
        KyUrlGet(x_context);
        if (!x_context.ensurestring() || x_context.getstring().length == 0) {
          KyResultSetText("no data in videoClip");
          return kKyExecStatusNormal;
        }
      } else if (!x_context.copyslice(p_clip)) {
        return kKyExecStatusError;
      }
      const char *t_made = KySystemGetTempFileName();
      KyStream *t_stream = t_made != nullptr ? KySystemOpenFile(t_made, "wb", false, 0) : nullptr;
      if (t_stream == nullptr) {
        if (t_made != nullptr) KySystemDeleteFile(t_made);
        KyResultSetText("error opening temp file");
        return kKyExecStatusNormal;
      }
      // Both routes above leave the movie's bytes in the context, fetched or copied, so one write
      // serves them.
      const KyStringSlice t_data = x_context.getstring();
      const int t_written = KyStreamWrite(t_data.chars, 1, t_data.length, t_stream);
      // The close is checked as well as the write, since buffered bytes may fail only when they
      // are flushed. It also comes before the deletion, because some systems refuse to delete an
      // open file.
      const int t_closed = KyStreamClose(t_stream);
      KySystemDeleteFile(t_made);
      if (t_written != kKyStreamDone || t_closed != kKyStreamDone) {
        KyResultSetText("error writing videoClip");
        return kKyExecStatusNormal;
      }
    }
  }
  if (m_at != nullptr) {
    // The location and the options are evaluated although no movie is shown, so a bad value is
    // still a script error. Each exit from here on must clean up t_file.
    int16_t t_x = 0;
    int16_t t_y = 0;
    if (!KyStatementEvalPoint(m_at.get(), x_context, m_line, m_column, kKyErrorPlayBadLocation,
                              kKyErrorPlayBadLocation, t_x, t_y)) {
      if (t_temporary) KySystemDeleteFile(t_file);
      KyMemoryFree(t_file);
      return kKyExecStatusError;
    }
  }
  if (m_options != nullptr && !m_options->eval(x_context)) {
    KyExecErrorAdd(kKyErrorPlayBadOptions, m_line, m_column);
    if (t_temporary) KySystemDeleteFile(t_file);
    KyMemoryFree(t_file);
    return kKyExecStatusError;
  }
  // The movie would go to a temporary player, and this build has neither
  // players nor a movie back end.
  if (t_temporary) KySystemDeleteFile(t_file);
  KyMemoryFree(t_file);
  KyResultSetText("could not open video player");
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// start and library

KyLibrary::KyLibrary(KyStatementCode p_code) : m_what(p_code == kKyStatementLibrary ? kStartUsing : 0) {}

KyParseStatus KyLibrary::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // For "library" the constructor has already chosen the using form, so no start word is read and
  // the clause begins at once.
  if (m_what == 0) {
    KyCharClass t_kind;
    if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorStartNoWord, p_cursor);
      return kKyParseStatusError;
    }
    const KyKeywordEntry *t_entry = nullptr;
    if (p_cursor.lookup(kKyKeywordClassStart, t_entry) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorStartNotWord, p_cursor);
      return kKyParseStatusError;
    }
    m_what = t_entry->which;
    // "player" is also the first word of the object reference, as in "start player 1", so it is
    // given back for KyStatementParseObject to read.
    if (m_what == kStartPlayer) p_cursor.backup();
  }
  if (m_what == kStartSession) return kKyParseStatusNormal;
  if (m_what == kStartUsing) {
    return ParseUsing(p_cursor, true, m_object, m_font_file, m_stack_name, m_globally) ? kKyParseStatusNormal
                                                                                       : kKyParseStatusError;
  }
  return KyStatementParseObject(p_cursor, m_object, kKyParseErrorStartBadObject) ? kKyParseStatusNormal
                                                                                  : kKyParseStatusError;
}

KyExecStatus KyLibrary::exec(KyEvalContext &x_context) {
  if (m_what == kStartSession) {
    KyExecErrorAdd(kKyErrorMediaSession, m_line, m_column);
    return kKyExecStatusError;
  }
  // Only the using form fills this, so it is tested before m_what and the stack code below sees
  // stack references and names alone.
  if (m_font_file != nullptr) {
    // Disk permission is asked for before the path is evaluated, so a refused statement does not
    // run the expression.
    if (!KySecureModeIsAllowed(kKySecurityDisk)) {
      KyExecErrorAdd(kKyErrorPropertyDiskDisallowed, m_line, m_column);
      return kKyExecStatusError;
    }
    char *t_path = FontFilePath(m_font_file.get(), x_context, m_line, m_column);
    if (t_path == nullptr) return kKyExecStatusError;
    const bool t_loaded = KyFontFileLoad(t_path, m_globally);
    KyMemoryFree(t_path);
    if (t_loaded)
      KyResultClear();
    else
      KyResultSetText("can't load font file");
    return kKyExecStatusNormal;
  }
  if (m_what == kStartUsing) {
    KyStack *t_stack = UsingStack(m_object.get(), m_stack_name.get(), x_context);
    // The script must parse before the stack goes into use; a stack whose script fails is reported
    // here and not added.
    if (t_stack == nullptr || !t_stack->parsescript(false, false)) {
      KyExecErrorAdd(kKyErrorStartBadObject, m_line, m_column);
      return kKyExecStatusError;
    }
    if (!KyStacksInUseAdd(t_stack)) return kKyExecStatusError;
    // The message is sent once the stack is in use. Only an error status is passed on; any other
    // outcome, such as no handler taking the message, counts as success.
    return t_stack->message(Kyname_libraryStack, nullptr, true, true, false) == kKyExecStatusError
               ? kKyExecStatusError
               : kKyExecStatusNormal;
  }
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorStartBadObject, t_object,
                                t_part))
    return kKyExecStatusError;
  // The object's type decides here, not the start word: a group is opened for editing on its
  // stack, provided the stack may be modified.
  if (t_object->gettype() == kKyObjectTypeGroup) {
    KyStack *t_stack = t_object->getstack();
    if (t_stack == nullptr || t_stack->cantmodify()) {
      KyExecErrorAdd(kKyErrorStartCantModify, m_line, m_column);
      return kKyExecStatusError;
    }
    t_stack->editbackground(static_cast<KyGroup *>(t_object));
    return kKyExecStatusNormal;
  }
  // No player can be made in this build, so nothing else can start.
  KyExecErrorAdd(kKyErrorStartNotStartable, m_line, m_column);
  return kKyExecStatusError;
}

// ---------------------------------------------------------------------------
// stop and release

KyParseStatus KyRelease::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorStopNoWord, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry = nullptr;
  // The words come from the same table as those of start, so m_what has the same meaning in both
  // classes.
  if (p_cursor.lookup(kKyKeywordClassStart, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorStopNotWord, p_cursor);
    return kKyParseStatusError;
  }
  m_what = t_entry->which;
  if (m_what == kStartRecording || m_what == kStartSession) return kKyParseStatusNormal;
  if (m_what == kStartUsing) {
    bool t_globally = false;
    return ParseUsing(p_cursor, false, m_object, m_font_file, m_stack_name, t_globally) ? kKyParseStatusNormal
                                                                                        : kKyParseStatusError;
  }
  if (m_what == kStartPlayer) p_cursor.backup();
  {
    // The object is optional for some words, so it is parsed on trial with errors silenced, and
    // the cursor goes back if none is found. The test below then decides whether the word can do
    // without one.
    KyScriptCursor t_before(p_cursor);
    KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
    std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
    if (t_object != nullptr && !KyStatementAtLineEnd(p_cursor) &&
        t_object->parse(p_cursor, false) == kKyParseStatusNormal)
      m_object = std::move(t_object);
    else
      p_cursor.copyposition(t_before);
  }
  // "stop playing" without an object stops the sound.
  if (m_object == nullptr && m_what != kStartEditing && m_what != kStartPlaying) {
    if (m_what == kStartPlayer) {
      // The word given back is read again.
      KyCharClass t_again;
      p_cursor.nexttoken(t_again);
    }
    KyParseErrorAdd(kKyParseErrorStopBadObject, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyRelease::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  // The using form is left out because UsingStack resolves its own reference and insists on a
  // stack.
  if (m_object != nullptr && m_what != kStartUsing) {
    uint32_t t_part = 0;
    if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorStopBadObject, t_object,
                                  t_part))
      return kKyExecStatusError;
  }
  switch (m_what) {
    case kStartEditing:
      if (t_object != nullptr) {
        if (t_object->gettype() != kKyObjectTypeGroup) {
          KyExecErrorAdd(kKyErrorStopNotGroup, m_line, m_column);
          return kKyExecStatusError;
        }
        if (KyStack *t_stack = t_object->getstack()) t_stack->stopediting();
      } else if (Kydefaultstack != nullptr) {
        Kydefaultstack->stopediting();
      }
      return kKyExecStatusNormal;
    case kStartMoving:
      if (Kyscreen != nullptr && t_object != nullptr) Kyscreen->stopmove(t_object, false);
      return kKyExecStatusNormal;
    case kStartPlayer:
    // An object given after "playing" has been resolved by now, so a bad one is an error, but it
    // does not change what is stopped.
    case kStartPlaying:
      // No player plays in this build: the sound stops.
      KyAudioClipPlayingStop();
      return kKyExecStatusNormal;
    case kStartRecording: KyRecordSoundStop(); return kKyExecStatusNormal;
    case kStartSession: KyExecErrorAdd(kKyErrorMediaSession, m_line, m_column); return kKyExecStatusError;
    case kStartUsing: {
      if (m_font_file != nullptr) {
        char *t_path = FontFilePath(m_font_file.get(), x_context, m_line, m_column);
        if (t_path == nullptr) return kKyExecStatusError;
        const bool t_unloaded = KyFontFileUnload(t_path);
        KyMemoryFree(t_path);
        if (t_unloaded)
          KyResultClear();
        else
          KyResultSetText("can't unload font file");
        return kKyExecStatusNormal;
      }
      KyStack *t_stack = UsingStack(m_object.get(), m_stack_name.get(), x_context);
      if (t_stack == nullptr) {
        KyExecErrorAdd(kKyErrorStopBadObject, m_line, m_column);
        return kKyExecStatusError;
      }
      // The reverse of start using: the stack leaves the list first and is told afterwards. The
      // outcome of the message is not looked at, so a failing handler does not undo or fail the
      // release.
      KyStacksInUseRemove(t_stack);
      t_stack->message(Kyname_releaseStack, nullptr, true, true, false);
      return kKyExecStatusNormal;
    }
    // Start words without a case above, such as "drag", parse with an object and then do nothing.
    default: return kKyExecStatusNormal;
  }
}

void KyMediaRegisterStatements() {
  // Play and prepare share a class, as do start and library; the code passed to the constructor
  // tells them apart. KyRelease needs no code, so it uses the plain maker.
  KyRegisterStatement(kKyStatementPlay, KyStatementMakeWithCode<KyPlay>);
  KyRegisterStatement(kKyStatementPrepare, KyStatementMakeWithCode<KyPlay>);
  KyRegisterStatement(kKyStatementStart, KyStatementMakeWithCode<KyLibrary>);
  KyRegisterStatement(kKyStatementLibrary, KyStatementMakeWithCode<KyLibrary>);
  KyRegisterStatement(kKyStatementRelease, KyStatementMake<KyRelease>);
}
