@SET BAD=café
