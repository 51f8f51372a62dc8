#pragma once
#include "data/records.h"

// A report reads the data files as one moment left them. In a shared
// database that is one snapshot of the server, begun here and ended when the
// report is done, which no writer waits for and no other user's writes
// change while the report runs. On the folder's files the program is the
// only writer, and nothing is needed.
//
//   { ReadingOneMoment moment(k); MAINEST(k); }

namespace kostra {

class ReadingOneMoment {
 public:
  explicit ReadingOneMoment(DataFiles& files);
  ~ReadingOneMoment();
  ReadingOneMoment(const ReadingOneMoment&) = delete;
  ReadingOneMoment& operator=(const ReadingOneMoment&) = delete;

 private:
  Database* db_ = nullptr;  // the snapshot's, when one was begun
};

}  // namespace kostra
