# The peer benchmark's job for Cap'n Proto: the records of two groups, each a
# name and its values.
@0xd2536c8be5be60f6;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("peer_capnp");

struct Record {
  name @0 :UInt16;
  values @1 :List(Float32);
}

struct Store {
  first @0 :List(Record);
  second @1 :List(Record);
}
