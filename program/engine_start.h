// The engine start: brings up what everything needs before any object exists,
// reads the command-line options, makes the script arguments ($0, $1 ... and
// $#), then runs engine initialisation. It runs once, on the start-up fiber.
//
// Options are recognised only when an argument equals the option text
// exactly, in the same case; an option with a value consumes the next
// argument. Every other non-empty argument becomes a script argument.
#ifndef KY_PROGRAM_ENGINE_START_H
#define KY_PROGRAM_ENGINE_START_H

// False when the program must stop.
bool KyEngineStart(int p_count, char **p_arguments, char **p_environment);
// Steps of the start, for the unit that tests them: the program path, the
// options and the script arguments, then $#. False (with the message on
// standard error) for a bad option value.
bool KyEngineStartReadArguments(int p_count, char **p_arguments);
// Makes the next $N global holding the text and appends the text (not a
// copy) to Kystartupstacks.
void KyScriptArgumentAdd(const char *p_text);

#endif
