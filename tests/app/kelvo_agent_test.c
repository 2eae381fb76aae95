/* The answers kelvo's ui agent gives: the Begin Recognition dialog clicks Add Files and ends with OK, the file
   chooser gets the images, message boxes and the application's message box take their first button, other
   questions are cancelled, and progress notices are printed without an answer. */
#define main kelvo_main
#include "host/kelvo.c"
#undef main

#include "tests/support/c_check.h"

int main(void) {
  static const char* const images[] = {"/pages/one.tif", "C:\\scans\\two.tif"};
  const char* a;
  g_images = images;
  g_imageCount = 2;

  a = KelvoHost_Ask("kind=Dialog\nid=11007\ntext=Begin Recognition\ncaption=\ntype=0\n");
  CHECK(a && strcmp(a, "result=1\nvalue=click:1024\n") == 0);
  a = KelvoHost_Ask("kind=FileOpen\nid=0\ntext=\ncaption=\ntype=0\nfield.multiSelect=1\n");
  CHECK(a && strcmp(a, "result=1\nvalue=/pages/one.tif\nvalue=C:\\\\scans\\\\two.tif\n") == 0);
  a = KelvoHost_Ask("kind=MessageBox\nid=0\ntext=Recognition failed or canceled\ncaption=Orvantine 2.0\ntype=48\n");
  CHECK(a && strcmp(a, "result=1\n") == 0);
  a = KelvoHost_Ask("kind=MessageBox\nid=0\ntext=Reload ?\ncaption=\ntype=4\n");
  CHECK(a && strcmp(a, "result=6\n") == 0);
  a = KelvoHost_Ask("kind=MessageBox\nid=0\ntext=x\ncaption=\ntype=2\n");
  CHECK(a && strcmp(a, "result=3\n") == 0);
  a = KelvoHost_Ask("kind=Dialog\nid=180\ntext=Orvantine 2.0\ncaption=\ntype=0\nfield.1089=Notes\\ndropped\n");
  CHECK(a && strcmp(a, "result=1\n") == 0);
  a = KelvoHost_Ask("kind=Dialog\nid=20783\ntext=Recognition Options\ncaption=\ntype=0\n");
  CHECK(a && strcmp(a, "result=2\n") == 0);
  a = KelvoHost_Ask("kind=FileSave\nid=0\ntext=\ncaption=\ntype=0\n");
  CHECK(a && strcmp(a, "result=2\n") == 0);
  CHECK(KelvoHost_Ask("id=3\n") == NULL); /* a question without a kind cannot be answered */
  /* Begin Recognition asked again means the images did not go in: the road is cancelled, not retried. */
  a = KelvoHost_Ask("kind=Dialog\nid=11007\ntext=Begin Recognition\ncaption=\ntype=0\n");
  CHECK(a && strcmp(a, "result=2\n") == 0);
  CHECK(KelvoHost_Notify("kind=Progress\nid=0\ntext=Recognizing page 1\ncaption=\ntype=0\n") == NULL);
  free(g_answer);
  return 0;
}
