// Desktop pieces shared by both programs live here.
