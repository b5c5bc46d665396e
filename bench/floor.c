/* The floor the benchmark measures quorvel against: the same packet bytes and the same console
 * report for the benchmark's inputs, with the least work. Per message: open, flock, fstat, one
 * pwrite, close; the report goes out in 64 KiB writes. It knows only what the inputs need: DOS
 * lines of up to 32,750 bytes, plain ASCII arguments, group lines "ID NAME CONF [P]", packets in
 * the current directory under any case of letters. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* kPartLimit counts a part's lines before its closing ones: a part of 75 lines that is continued
   gets three more for the notice and two for the tagline, 80 in the packet. */
enum { kRecord = 128, kPartLimit = 75, kOut = 64 * 1024, kPortion = 64 * 1024 };

static char out[kOut];
static size_t outLength;

/* Loops because write may take less than it was given. A failed write drops what is left, so the
   buffer is empty afterwards either way. */
static void flushOut(void) {
  size_t done = 0;
  while (done < outLength) {
    ssize_t n = write(1, out + done, outLength - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  outLength = 0;
}

/* A piece that does not fit sends out what is held first: with 65,530 bytes held, 10 more cause a
   flush. One piece must not be longer than kOut, as it is copied whole. */
static void say(const char* s, size_t n) {
  if (outLength + n > kOut) flushOut();
  memcpy(out + outLength, s, n);
  outLength += n;
}

static void sayLine(const char* label, const char* value, size_t n) {
  say(label, strlen(label));
  say(value, n);
  say("\n", 1);
}

static void upper(char* s) {
  for (; *s; ++s) {
    if (*s == ';') *s = ' ';
    *s = (char)toupper((unsigned char)*s);
  }
}

static void blanksFor(char* s) {
  for (; *s; ++s)
    if (*s == ';') *s = ' ';
}

/* Fills exactly width bytes: a longer value is cut, a shorter one padded with blanks. No
   terminator is written, so the neighbouring field stays untouched. */
static void field(char* record, size_t offset, size_t width, const char* value) {
  size_t n = strlen(value);
  if (n > width) n = width;
  memcpy(record + offset, value, n);
  memset(record + offset + n, ' ', width - n);
}

/* The text: read in 64 KiB portions, one line at a time. */
static int textFd;
static char portion[kPortion];
/* Equal positions mean nothing is left to hand out; both start at 0, so the first look at the text
   reads a portion. */
static size_t portionAt, portionLength;
static int textEnded;

/* Looks at the next byte without taking it; readLine takes it by advancing portionAt. The unsigned
   value keeps byte 0xFF apart from the -1 for the end or a failed read. */
static int nextByte(void) {
  if (portionAt == portionLength) {
    ssize_t n = read(textFd, portion, kPortion);
    if (n <= 0) return -1;
    portionAt = 0;
    portionLength = (size_t)n;
  }
  return (unsigned char)portion[portionAt];
}

/* Appends the next line to line; 0 at the end of the text. */
static int readLine(char* line, size_t* length) {
  int c = nextByte();
  if (textEnded || c < 0 || c == 0x1A) return 0;
  *length = 0;
  for (;;) {
    c = nextByte();
    /* A last line without a line end still counts. 0x1A is not taken, so the next call meets it
       again and returns 0. */
    if (c < 0 || c == 0x1A) return 1;
    ++portionAt;
    if (c == '\n') return 1;
    if (c == '\r') {
      /* CR LF is one line end, even where the two bytes fall in different portions; a lone CR ends
         a line too. */
      if (nextByte() == '\n') ++portionAt;
      return 1;
    }
    line[(*length)++] = (char)c;
  }
}

struct Recipient {
  char id[64], to[64], conf[16];
  char flag;
  char path[300];
  int known;
};

static char** listing;
static size_t listingCount;
static int listed;

/* Settles the path once per recipient and keeps it for later parts. The exact name is tried first,
   then the first folder entry equal but for case; with neither, the exact name stays and post
   creates the file. */
static void findPacket(struct Recipient* r) {
  if (r->known) return;
  char name[80];
  snprintf(name, sizeof name, "%s.MSG", r->id);
  struct stat st;
  if (lstat(name, &st) == 0) {
    snprintf(r->path, sizeof r->path, "%s", name);
    r->known = 1;
    return;
  }
  /* One listing serves the whole run. Packets created later need no place in it, because they get
     the exact name that lstat finds. */
  if (!listed) {
    listed = 1;
    DIR* d = opendir(".");
    size_t room = 0;
    for (struct dirent* e; d && (e = readdir(d));) {
      if (listingCount == room) listing = realloc(listing, (room = room * 2 + 64) * sizeof *listing);
      listing[listingCount++] = strdup(e->d_name);
    }
    if (d) closedir(d);
  }
  snprintf(r->path, sizeof r->path, "%s", name);
  for (size_t i = 0; i < listingCount; ++i) {
    if (strcasecmp(listing[i], name) == 0) {
      snprintf(r->path, sizeof r->path, "%s", listing[i]);
      break;
    }
  }
  r->known = 1;
}

static void twoDigits(char* s, int v) {
  s[0] = (char)('0' + v / 10 % 10);
  s[1] = (char)('0' + v % 10);
}

static char* message;
static size_t messageRoom;

static void post(struct Recipient* r, const char* from, const char* subject, const char* text,
                 size_t textLength) {
  findPacket(r);
  int fd = open(r->path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) exit(73);
  /* Taken before fstat, because the size read there is the write offset: another program that
     takes the same lock cannot append in between. Closing the file releases it. */
  flock(fd, LOCK_EX);
  struct stat st;
  fstat(fd, &st);
  /* Three records are room enough for what precedes the text: the fill, the ID record and the
     header. */
  size_t need = 3 * kRecord + textLength;
  if (need > messageRoom) message = realloc(message, messageRoom = need * 2);
  size_t at = 0;
  /* A packet that does not end on a record boundary is filled up with blanks: 300 bytes leave 44
     over, so 84 blanks put the header at 384. */
  if (st.st_size % kRecord != 0) {
    size_t fill = kRecord - (size_t)(st.st_size % kRecord);
    memset(message, ' ', fill);
    at = fill;
  }
  if (st.st_size == 0) {
    field(message + at, 0, kRecord, r->id);
    at += kRecord;
  }
  char* h = message + at;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t;
  localtime_r(&now.tv_sec, &t);
  int minute = t.tm_min, hour = t.tm_hour;
  /* The last half second of a minute counts as the next one: 10:59:59.50 is written as 11:00. The
     date fields come from t and do not move with it. */
  if (now.tv_nsec / 10000000 >= 50 && t.tm_sec >= 59) ++minute;
  if (minute >= 60) minute -= 60, ++hour;
  if (hour >= 24) hour -= 24;
  memset(h, ' ', kRecord);
  h[0] = r->flag;
  field(h, 1, 7, r->conf);
  twoDigits(h + 8, t.tm_mon + 1);
  h[10] = '-';
  twoDigits(h + 11, t.tm_mday);
  h[13] = '-';
  twoDigits(h + 14, t.tm_year % 100);
  twoDigits(h + 16, hour);
  h[18] = ':';
  twoDigits(h + 19, minute);
  field(h + 21, 0, 25, r->to);
  field(h + 46, 0, 25, from);
  field(h + 71, 0, 25, subject);
  h[108] = '0';
  char count[24];
  /* The count includes the header: 384 bytes of text are 3 records, so 4 is written. This needs
     textLength to be a multiple of kRecord, which main's padding ensures. */
  snprintf(count, sizeof count, "%zu", 1 + textLength / kRecord);
  memcpy(h + 116, count, strlen(count));
  h[122] = (char)0xE1;
  int conf = atoi(r->conf);
  /* The conference number goes in low byte first: 801 is 0x0321, stored as 0x21, then 0x03. */
  h[123] = (char)(conf & 0xFF);
  h[124] = (char)((conf >> 8) & 0xFF);
  at += kRecord;
  memcpy(message + at, text, textLength);
  at += textLength;
  if (pwrite(fd, message, at, st.st_size) != (ssize_t)at) exit(74);
  close(fd);
}

static const char* privacy(char flag) {
  return flag == '*' ? " and is considered ** PRIVATE **" : "  and is considered Public";
}

int main(int argc, char** argv) {
  if (argc < 7) return 64;
  char textName[256], id[64], from[64], to[64], subject[64], conf[64];
  snprintf(textName, sizeof textName, "%s", argv[1]);
  snprintf(id, sizeof id, "%s", argv[2]);
  snprintf(from, sizeof from, "%s", argv[3]);
  snprintf(to, sizeof to, "%s", argv[4]);
  snprintf(subject, sizeof subject, "%s", argv[5]);
  snprintf(conf, sizeof conf, "%s", argv[6]);
  upper(textName), upper(id), upper(from), upper(to), blanksFor(subject), upper(conf);
  const char flag = argc > 7 ? '*' : ' ';

  /* Opened by the name as given; the upper-case textName serves the report alone. */
  textFd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (textFd < 0) return 66;
  sayLine("File to be sent              : ", textName, strlen(textName));
  sayLine("To BBS Packet ID             : ", id, strlen(id));
  sayLine("This message is from         : ", from, strlen(from));
  sayLine("This message is to           : ", to, strlen(to));
  say("Routing to Conference Number : ", 31);
  say(conf, strlen(conf));
  const char* shown = privacy(flag);
  say(shown, strlen(shown));
  say("\n", 1);

  struct Recipient* recipients = NULL;
  size_t recipientCount = 0;
  char listName[80] = "";
  /* A leading # names a group list: #STAFF is looked for as STAFF.GRP, then as staff.grp. A
     listName that is not empty later selects the group form of the report. */
  if (conf[0] == '#') {
    snprintf(listName, sizeof listName, "%s.GRP", conf + 1);
    char lowerName[80];
    snprintf(lowerName, sizeof lowerName, "%s", listName);
    for (char* c = lowerName; *c; ++c) *c = (char)tolower((unsigned char)*c);
    FILE* list = fopen(listName, "r");
    if (list == NULL) list = fopen(lowerName, "r");
    if (list == NULL) return 66;
    char line[512];
    size_t room = 0;
    while (fgets(line, sizeof line, list)) {
      line[strcspn(line, "\r\n")] = 0;
      if (line[0] == ';') continue;
      /* strtok keeps its place between calls, so their order matters. The last one, with no
         delimiter, takes the rest of the line: whatever follows CONF marks the message private. */
      char *a = strtok(line, " "), *b = strtok(NULL, " "), *c = strtok(NULL, " "),
           *d = strtok(NULL, "");
      if (!a || !b || !c) continue;
      if (recipientCount == room)
        recipients = realloc(recipients, (room = room * 2 + 16) * sizeof *recipients);
      struct Recipient* r = &recipients[recipientCount++];
      /* realloc leaves new entries unset, and findPacket looks for a packet only while known is 0. */
      memset(r, 0, sizeof *r);
      snprintf(r->id, sizeof r->id, "%s", a);
      snprintf(r->to, sizeof r->to, "%s", b);
      snprintf(r->conf, sizeof r->conf, "%s", c);
      upper(r->id), upper(r->to), upper(r->conf);
      r->flag = d ? '*' : ' ';
    }
    fclose(list);
  } else {
    recipients = calloc(1, sizeof *recipients);
    recipientCount = 1;
    snprintf(recipients[0].id, sizeof recipients[0].id, "%s", id);
    snprintf(recipients[0].to, sizeof recipients[0].to, "%s", to);
    snprintf(recipients[0].conf, sizeof recipients[0].conf, "%s", conf);
    recipients[0].flag = flag;
  }

  static const char from0[] = "                  *****  Continued from Previous Message  *****";
  static const char onNext[] =
      "       *****  C o n t i n u e d   o n   N e x t   M e s s a g e  *****";
  static const char tagline[] = " \xFE QUORVEL 1.2b: This is my very favorite tagline";
  char* line = malloc(32768);
  char* text = malloc(kPartLimit * 32800 + 4 * kRecord);
  for (int part = 1;; ++part) {
    size_t at = 0, lines = 0;
/* Ends the line with byte 0xE3 and counts it. The three lines that open a continued part count
   too, leaving 72 of the 75 for the text. */
#define ADD(bytes, n) (memcpy(text + at, (bytes), (n)), at += (n), text[at++] = (char)0xE3, ++lines)
    if (part > 1) {
      ADD("", 0);
      ADD(from0, sizeof from0 - 1);
      ADD("", 0);
    }
    int more = 0;
    size_t length;
    for (;;) {
      /* Peeks without taking the byte, so the next part starts with it. A text of exactly 75 lines
         ends here and gets no second part. */
      if (lines >= kPartLimit) {
        int c = nextByte();
        more = !(c < 0 || c == 0x1A);
        break;
      }
      if (!readLine(line, &length)) break;
      ADD(line, length);
    }
    if (more) {
      ADD("", 0);
      ADD(onNext, sizeof onNext - 1);
      ADD("", 0);
    }
    ADD("---", 3);
    ADD(tagline, sizeof tagline - 1);
    /* Rounds up to whole records: 300 bytes become 384. */
    size_t padded = (at + kRecord - 1) / kRecord * kRecord;
    memset(text + at, ' ', padded - at);

    char partSubject[48];
    if (part == 1) {
      snprintf(partSubject, sizeof partSubject, "%.25s", subject);
    } else {
      char number[16];
      int n = snprintf(number, sizeof number, " %d", part);
      /* The part number takes the last three of 25 columns: part 2 gives two blanks and a 2, part
         12 a blank and 12. From 100 on, its leading blank is skipped. */
      snprintf(partSubject, sizeof partSubject, "%-22.22s%3s", subject,
               n > 3 ? number + n - 3 : number);
    }
    char subjectField[26];
    field(subjectField, 0, 25, partSubject);
    subjectField[25] = 0;
    if (listName[0]) {
      sayLine("Processing Names In          : ", listName, strlen(listName));
      say("\n", 1);
    }
    for (size_t i = 0; i < recipientCount; ++i) {
      struct Recipient* r = &recipients[i];
      if (listName[0]) {
        sayLine("Packet                       : ", r->id, strlen(r->id));
        sayLine("Message Sent To              : ", r->to, strlen(r->to));
        say("Conference Number            : ", 31);
        say(r->conf, strlen(r->conf));
        shown = privacy(r->flag);
        say(shown, strlen(shown));
        say("\n", 1);
      }
      sayLine("The Message Subject is       : ", subjectField, 25);
      post(r, from, partSubject, text, padded);
    }
    if (!more) break;
  }
  flushOut();
  return 0;
}
