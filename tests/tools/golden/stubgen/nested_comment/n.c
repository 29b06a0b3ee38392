/* one */
/* two
   /* three */
