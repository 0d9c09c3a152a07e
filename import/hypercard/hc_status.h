// The import's message lines, kept in the global property hcImportStat.
#ifndef KY_IMPORT_HYPERCARD_HC_STATUS_H
#define KY_IMPORT_HYPERCARD_HC_STATUS_H

// Replaces the messages with the first line "Loading stack <path>...".
void KyHyperCardStatusStart(const char *p_path);
// Appends one line, preceded by a line feed; the line is cut at 255 bytes.
void KyHyperCardStatusAdd(const char *p_format, ...) __attribute__((format(printf, 1, 2)));
// How many lines were added since the start.
unsigned KyHyperCardStatusAdded();

#endif
