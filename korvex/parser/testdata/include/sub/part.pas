const FromPas = 2;
