unit NoName;
