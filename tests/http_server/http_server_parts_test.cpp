// The server's pure parts: a WebSocket's bounded outbox and the choice of the connection
// that gives way at a cap.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_server/capacity.h"
#include "http_server/outbox.h"

namespace hs = cantorio::http_server;

TEST(Outbox, BoundedInMessagesAndBytesWithOneLatestSlot) {
  hs::Outbox box(3, 10);
  EXPECT_TRUE(box.push("aaaa"));
  EXPECT_TRUE(box.put_latest("s1"));
  EXPECT_TRUE(box.put_latest("s2"));  // replaces, and counts once
  EXPECT_EQ(box.bytes(), 6u);
  EXPECT_TRUE(box.push("bb"));
  EXPECT_EQ(*box.take(), "aaaa");  // queued first, the latest-only one last
  EXPECT_EQ(*box.take(), "bb");
  EXPECT_EQ(*box.take(), "s2");
  EXPECT_FALSE(box.take());
  EXPECT_EQ(box.bytes(), 0u);

  // Over the bytes, over the messages: refused, and all that was held dropped.
  EXPECT_TRUE(box.push("123456"));
  EXPECT_FALSE(box.push("12345"));
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(box.bytes(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(box.push("x"));
  EXPECT_FALSE(box.put_latest("y"));
  EXPECT_TRUE(box.empty());

  // One message alone is taken however long it is.
  EXPECT_TRUE(box.put_latest(std::string(100, 'z')));
  EXPECT_FALSE(box.push("x"));
}

TEST(Capacity, IdleConnectionsGiveWayUntrustedFirstThenTheBusiestHostThenTheOldest) {
  hs::Capacity capacity(5, 3);
  std::vector<int> closed;
  auto add = [&](const char* address, int name, bool idle, bool trusted = false) {
    const auto id = capacity.add(address, [&closed, name] { closed.push_back(name); });
    capacity.set_idle(id, idle);
    if (trusted) capacity.set_trusted(id);
    return id;
  };
  add("a", 1, true, true);  // idle longest, but the program's own
  add("b", 2, true);
  add("a", 3, true);
  add("a", 4, false);  // busy
  add("b", 5, true);
  ASSERT_EQ(capacity.open(), 5u);

  // Full: the untrusted idle one of the host holding most (a: 3 to b's 2).
  EXPECT_TRUE(capacity.make_room("c"));
  EXPECT_EQ(closed, std::vector<int>{3});
  add("c", 6, false);
  // Then hosts are even: the idle longest untrusted one.
  EXPECT_TRUE(capacity.make_room("c"));
  EXPECT_EQ(closed, (std::vector<int>{3, 2}));
  add("c", 7, false);
  // c is at its own cap with nothing idle of its own: refused, though b has an idle one.
  add("c", 8, false);
  capacity.remove(5);  // an id forgotten twice is nothing
  EXPECT_FALSE(capacity.make_room("c"));
  EXPECT_EQ(capacity.open_from("c"), 3u);
  EXPECT_EQ(closed, (std::vector<int>{3, 2}));
}
