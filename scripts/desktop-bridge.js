// desktop bridge
